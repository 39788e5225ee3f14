// Test helper: runs secure-data and device-identifier calls against the store this process would
// really use, one JSON command per input line, one JSON answer per output line.
//   {"op":"read","entry":E}            -> {"ok":text or null}
//   {"op":"save","entry":E,"value":T}  -> {"ok":null}
//   {"op":"remove","entry":E}          -> {"ok":null}
//   {"op":"put","entry":E,"hex":H}     -> {"ok":null}   raw bytes, bypassing the text rules
//   {"op":"raw","entry":E}             -> {"ok":hex or null}
//   {"op":"device-id"}                 -> {"ok":identifier}
//   {"op":"dev-overrides"}             -> {"ok":true when the development overrides are built in}
// Every failure answers {"error":text}. Commands come from the file named by the only argument, or
// from standard input.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/secure_store.hpp"
#include "storage/device_id.hpp"
#include "storage/secure_data.hpp"

using namespace tavlo;
using nlohmann::json;

namespace {

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

std::string from_hex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

Result<std::shared_ptr<platform::SecureStore>> raw_store() {
    return platform::open_secure_store({storage::secure_service_name, storage::secure_user_name});
}

template <typename T> json answer(const Result<T>& result, json value) {
    if (!result)
        return {{"error", result.error()}};
    return {{"ok", std::move(value)}};
}

json run(const json& command) {
    std::string op = command.at("op");
    std::string entry = command.value("entry", "");
    if (op == "read") {
        auto read = storage::read_secure_data({}, entry);
        return answer(read, read && *read ? json(**read) : json(nullptr));
    }
    if (op == "save")
        return answer(storage::save_secure_data({}, entry, command.at("value").get<std::string>()), nullptr);
    if (op == "remove")
        return answer(storage::remove_secure_data({}, entry), nullptr);
    if (op == "device-id") {
        auto id = storage::get_or_create_device_id({});
        return answer(id, id ? json(*id) : json(nullptr));
    }
    if (op == "dev-overrides") {
#ifdef TAVLO_DEV_OVERRIDES
        return {{"ok", true}};
#else
        return {{"ok", false}};
#endif
    }
    auto store = raw_store();
    if (!store)
        return {{"error", store.error()}};
    if (op == "put") {
        platform::SecureBytes bytes(from_hex(command.at("hex").get<std::string>()));
        return answer((*store)->write(entry, bytes.bytes()), nullptr);
    }
    if (op == "raw") {
        auto read = (*store)->read(entry);
        return answer(read, read && *read ? json(to_hex((*read)->view())) : json(nullptr));
    }
    return {{"error", "unknown op " + op}};
}

} // namespace

int main(int argc, char** argv) {
    std::ifstream file;
    if (argc > 1)
        file.open(argv[1]);
    std::istream& input = argc > 1 ? static_cast<std::istream&>(file) : std::cin;
    std::string line;
    while (std::getline(input, line)) {
        if (line.empty())
            continue;
        json reply;
        try {
            reply = run(json::parse(line));
        } catch (const std::exception& error) {
            reply = {{"error", std::string("bad command: ") + error.what()}};
        }
        std::cout << reply.dump() << std::endl;
    }
    return 0;
}
