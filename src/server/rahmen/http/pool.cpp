#include "server/rahmen/http/pool.hpp"

#include <pthread.h>

#include <system_error>

namespace zuq::server::http {

Arbeitspool::Arbeitspool(std::size_t hoechstens, std::string name) : hoechstens_(hoechstens), name_(std::move(name)) {}

Arbeitspool::~Arbeitspool() {
    anhalten();
}

void Arbeitspool::einreihen(std::function<void()> aufgabe) {
    std::unique_lock sperre(mutex_);
    if (ende_)
        return;
    schlange_.push_back(std::move(aufgabe));
    // A new thread only when no idle one can take the task.
    if (frei_ < schlange_.size() && threads_.size() < hoechstens_) {
        try {
            threads_.emplace_back([this] { arbeiten(); });
            return;
        } catch (const std::system_error &) {
            // No thread to be had (a process limit): the task waits for a thread that exists, or for the next
            // attempt; an exception here would leave the I/O thread and end the whole program.
        }
        sperre.unlock();
        signal_.notify_one();
    } else {
        sperre.unlock();
        signal_.notify_one();
    }
}

void Arbeitspool::anhalten() {
    std::vector<std::thread> threads;
    {
        std::lock_guard sperre(mutex_);
        ende_ = true;
        threads.swap(threads_);
    }
    signal_.notify_all();
    for (auto &t : threads)
        t.join();
}

void Arbeitspool::arbeiten() {
    pthread_setname_np(pthread_self(), name_.c_str());
    std::unique_lock sperre(mutex_);
    for (;;) {
        ++frei_;
        signal_.wait(sperre, [this] { return ende_ || !schlange_.empty(); });
        --frei_;
        if (schlange_.empty())
            return; // ende_ and nothing left
        auto aufgabe = std::move(schlange_.front());
        schlange_.pop_front();
        sperre.unlock();
        aufgabe();
        aufgabe = nullptr; // release what the task holds before waiting again
        sperre.lock();
    }
}

} // namespace zuq::server::http
