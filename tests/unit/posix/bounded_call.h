// A call that might wait forever, made in a child process: the test gets
// its result, or learns that it did not return in time (the child is then
// killed), instead of hanging itself.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>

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

}  // namespace uvx::test
