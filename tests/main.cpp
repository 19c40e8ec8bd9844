// Runs every suite and fails any test that leaves a live component object behind.
#include <gtest/gtest.h>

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

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
  return RUN_ALL_TESTS();
}
