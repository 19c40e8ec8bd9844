// Runs every suite and fails any test that leaves a live component object behind, with the
// process's memory capped so that runaway work fails instead of taking the machine.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "corvane/create.hpp"

namespace {

class LeakCheck : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& info) override {
    const long live = corvane::live_objects();
    if (live != 0) {
      ADD_FAILURE_AT(info.file(), info.line()) << info.test_suite_name() << "." << info.name()
                                               << " left " << live << " live component object(s)";
    }
  }
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizers reserve address space far beyond any cap
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  if (!kSanitized) {
    const rlimit cap{8ULL << 30, 8ULL << 30};  // 8 GiB of address space
    setrlimit(RLIMIT_AS, &cap);
  }
#endif
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
  return RUN_ALL_TESTS();
}
