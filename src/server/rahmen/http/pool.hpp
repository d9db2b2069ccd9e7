#pragma once
// The pool for blocking work: every request's layers and handler run here, so database and file
// work never stalls an I/O thread. Threads are started on demand up to a fixed bound; beyond it
// tasks wait in order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuq::server::http {

class Arbeitspool {
public:
    // `hoechstens` threads at most, named `name` (at most 15 characters).
    Arbeitspool(std::size_t hoechstens, std::string name);
    ~Arbeitspool();
    Arbeitspool(const Arbeitspool &) = delete;
    Arbeitspool &operator=(const Arbeitspool &) = delete;

    void einreihen(std::function<void()> aufgabe);
    // Runs what is queued, then ends and joins every thread. Later tasks are dropped.
    void anhalten();

private:
    void arbeiten();

    std::mutex mutex_;
    std::condition_variable signal_;
    std::deque<std::function<void()>> schlange_;
    std::vector<std::thread> threads_;
    std::size_t frei_ = 0;
    bool ende_ = false;
    const std::size_t hoechstens_;
    const std::string name_;
};

} // namespace zuq::server::http
