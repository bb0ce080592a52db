// A network handle with its log buffer, through the public interface only.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "trelvox.h"

// Built with the address or the thread sanitizer, whose runtimes reserve
// terabytes of shadow address space and are not safe across fork.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

struct ApiNetwork {
    ApiNetwork(int inputs, std::vector<int> sizes, int patterns, int workers,
               int capacity = 4096, double range = 0.5)
        : log(static_cast<std::size_t>(capacity > 0 ? capacity : 0) + 1, '#') {
        network = txCreate(inputs, static_cast<int>(sizes.size()) + 1, patterns, workers, range,
                           sizes.data(), capacity, log.data());
    }
    ~ApiNetwork() { txDelete(network); }
    ApiNetwork(const ApiNetwork&) = delete;
    ApiNetwork& operator=(const ApiNetwork&) = delete;

    std::string Text() const { return std::string(log.c_str()); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::string text = Text();
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
    std::vector<double> Recognize(const std::vector<double>& input) const {
        std::vector<double> out(static_cast<std::size_t>(txGetOutQnt(network)) + 1, -1.0);
        txRecognize(network, input.data(), out.data());
        return out;
    }

    std::string log;
    TxNetwork* network;
};

// The XOR table: four patterns of two inputs and one target.
inline const std::vector<double> kXorInputs = {0, 0, 0, 1, 1, 0, 1, 1};
inline const std::vector<double> kXorTargets = {0, 1, 1, 0};
