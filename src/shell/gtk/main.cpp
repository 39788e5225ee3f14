// tavlo: the desktop window of Velsa Tavlo.
#include "shell/run_app.hpp"

int main(int argc, char** argv) {
    return tavlo::shell::run_app(argc, argv);
}
