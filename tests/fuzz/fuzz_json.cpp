// Fuzzes the strict JSON reader and the record decoder: any input is refused or read, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/record.hpp"
#include "json/value.hpp"

// Runs the same bytes through the whole-value parser and then through a record decoder with a
// string and a boolean field, dropping both results.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tavlo::json::parse_value(text);
    std::string name;
    bool flag = false;
    // Both readers hand a failed read's error on and store the value only after success; flag also
    // brings a callback that sets it back to false.
    const tavlo::json::Field fields[] = {
        {"name",
         [&](tavlo::json::Reader& r) -> tavlo::Status {
             auto v = tavlo::json::read_string(r);
             if (!v)
                 return tavlo::failure(v.error());
             name = *v;
             return {};
         }},
        {"flag",
         [&](tavlo::json::Reader& r) -> tavlo::Status {
             auto v = tavlo::json::read_bool(r);
             if (!v)
                 return tavlo::failure(v.error());
             flag = *v;
             return {};
         },
         [&] { flag = false; }},
    };
    (void)tavlo::json::read_record_document(text, "Fuzzed", fields);
    return 0;
}
