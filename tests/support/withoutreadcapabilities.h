#ifndef WITHOUTREADCAPABILITIES_H
#define WITHOUTREADCAPABILITIES_H

#include <functional>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Runs work on a thread of its own that lacks the capabilities that let root
// read any file or directory (threads it starts inherit that), so that a
// permission test also holds when the tests run as root. False when the
// capabilities cannot be dropped here; work has then not run.
inline bool runWithoutReadCapabilities(const std::function<void()>& work)
{
    bool dropped = false;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        const unsigned int mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        data[0].effective &= ~mask;
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        work();
    });
    thread.join();
    return dropped;
}

#endif
