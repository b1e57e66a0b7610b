#pragma once
// Answers of commands started in this process through handle_invoke, numbered
// by the test and waited for one by one.
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>

#include "commands/dispatch.hpp"

namespace launcher::test {

struct CallAnswer {
  bool ok = false;
  std::string json;
  bool operator==(const CallAnswer&) const = default;
};

// How test failures show an answer.
inline void PrintTo(const CallAnswer& answer, std::ostream* out) {
  *out << (answer.ok ? "ok " : "err ") << answer.json;
}

class CallAnswers {
 public:
  std::shared_ptr<InvokeResolver> resolver(std::size_t n) {
    return std::make_shared<Resolver>(*this, n);
  }

  CallAnswer wait(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return answers_.count(n) > 0; });
    return answers_[n];
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  class Resolver : public InvokeResolver {
   public:
    Resolver(CallAnswers& answers, std::size_t n) : answers_(answers), n_(n) {}
    void resolve(std::string json) override { answers_.set(n_, {true, std::move(json)}); }
    void reject(std::string json) override { answers_.set(n_, {false, std::move(json)}); }

   private:
    CallAnswers& answers_;
    std::size_t n_;
  };

  void set(std::size_t n, CallAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[n] = std::move(answer);
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, CallAnswer> answers_;
};

}  // namespace launcher::test
