#pragma once

// Lines told from another thread (a writer's faults), kept for the test's thread to read.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pingarnya::testing {

struct TCollectedLines {
    std::mutex Lock;
    std::vector<std::string> Lines;
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& ALine) {
            std::lock_guard<std::mutex> lock(Lock);
            Lines.push_back(ALine);
        };
    }
    std::vector<std::string> Taken() {
        std::lock_guard<std::mutex> lock(Lock);
        return Lines;
    }
};

}  // namespace pingarnya::testing
