// A call that might wait forever, made in a child process: the test gets
// its result, or learns that it did not return in time (the child is then
// killed), instead of hanging itself.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace uvx::test {

inline std::optional<int32_t> resultWithin(int seconds, const std::function<int32_t()>& call) {
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const int32_t result = call();
        const ssize_t sent = write(channel[1], &result, sizeof result);
        _exit(sent == sizeof result ? 0 : 1);
    }
    close(channel[1]);
    std::optional<int32_t> answer;
    pollfd ready{channel[0], POLLIN, 0};
    int32_t result = 0;
    if (child > 0 && poll(&ready, 1, seconds * 1000) == 1 &&
        read(channel[0], &result, sizeof result) == sizeof result)
        answer = result;
    close(channel[0]);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return answer;
}

// The same for a call that reports in a text: what the child wrote before
// it ended, or nothing when it did not end in time.
inline std::optional<std::string> outputWithin(int seconds,
                                               const std::function<std::string()>& call) {
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string text = call();
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t count = write(channel[1], text.data() + sent, text.size() - sent);
            if (count <= 0) _exit(1);
            sent += static_cast<size_t>(count);
        }
        _exit(0);
    }
    close(channel[1]);
    std::optional<std::string> answer;
    if (child > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string text;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{channel[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
            char block[4096];
            const ssize_t got = read(channel[0], block, sizeof block);
            if (got <= 0) {
                if (got == 0) answer = text;
                break;
            }
            text.append(block, static_cast<size_t>(got));
        }
    }
    close(channel[0]);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return answer;
}

}  // namespace uvx::test
