// Operation progress payloads, clamping, the download progress values and the result record.
#include <gtest/gtest.h>

#include <cmath>

#include "installer/progress.hpp"
#include "operation_fixture.hpp"

using namespace tavlo;
using namespace tavlo::installer;

// Checks the numbers and JSON texts of operation progress and results. Progress events go through
// emit_operation_progress into a RecordingHandle, while download_progress and
// product_operation_result_json are called directly and dumped. Everything is compared as text, so
// key order and the written form of each number are part of the contract.
TEST(OperationProgress, ClampsAndWritesShortestForm) {
    auto handle = std::make_shared<RecordingHandle>();
    command::AppHandlePtr app = handle;
    // Values outside 0 to 1 are pulled to the nearer end: 1.7 is sent as 1.0, and -0.2 as 0.0.
    emit_operation_progress(app, "velsa.talvek", "downloading", 1.7, "a");
    emit_operation_progress(app, "velsa.talvek", "downloading", -0.2, "b");
    emit_operation_progress(app, "velsa.talvek", "uninstalling", 0.35, "c");
    // NaN is not turned into a number by the clamp, and JSON cannot express it, so it is written
    // as null.
    emit_operation_progress(app, "velsa.talvek", "x", std::nan(""), "d");
    EXPECT_EQ(
        handle->events(),
        (std::vector<std::string>{
            R"(tavlo-operation {"productId":"velsa.talvek","phase":"downloading","progress":1.0,"message":"a"})",
            R"(tavlo-operation {"productId":"velsa.talvek","phase":"downloading","progress":0.0,"message":"b"})",
            R"(tavlo-operation {"productId":"velsa.talvek","phase":"uninstalling","progress":0.35,"message":"c"})",
            R"(tavlo-operation {"productId":"velsa.talvek","phase":"x","progress":null,"message":"d"})",
        }));
}

TEST(OperationProgress, FourEqualChunksGiveTheExactValues) {
    std::vector<std::string> written;
    // The values follow 0.06 + 0.66 * received / size: 25 of 100 gives 0.06 + 0.165 = 0.225, and
    // 100 gives 0.72. At 75 binary rounding yields 0.5549999999999999 instead of 0.555, so even an
    // equivalent formula with its steps reordered may change the text.
    for (std::uint64_t received : {25u, 50u, 75u, 100u})
        written.push_back(json::OrderedJson(download_progress(received, 100)).dump());
    EXPECT_EQ(written, (std::vector<std::string>{"0.225", "0.39", "0.5549999999999999", "0.72"}));
    // Before the first byte the value is already 0.06, above the 0.03 of the authorising step, so
    // the bar does not move back.
    EXPECT_EQ(json::OrderedJson(download_progress(0, 100)).dump(), "0.06");
}

TEST(OperationProgress, EmittingWithoutAHandleDoesNothing) {
    // Emitting never fails: with no handle to emit on it must return quietly, not touch the handle.
    emit_operation_progress(nullptr, "velsa.talvek", "queued", 0.0, "Waiting in install queue");
}

TEST(ProductOperationResult, WritesKeysInOrderAndNullVersion) {
    // A missing version becomes null, but an empty one stays an empty string; the two must not be
    // merged.
    EXPECT_EQ(product_operation_result_json({"velsa.talvek", "available", std::nullopt}).dump(),
              R"({"productId":"velsa.talvek","state":"available","version":null})");
    EXPECT_EQ(product_operation_result_json({"velsa.talvek", "installed", ""}).dump(),
              R"({"productId":"velsa.talvek","state":"installed","version":""})");
}
