// The named mutex that keeps one client per machine, across real processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

#include "child_process.h"
#include "platform/single_instance.h"
#include "platform/windows/wide.h"

namespace {

using namespace std::chrono_literals;

// A name of this run's own, so that nothing else on the machine takes part.
std::string testMutexName(const char* what) {
  return std::string("Global\\KolbrinACClient_Test_") + what + "_" +
         std::to_string(GetCurrentProcessId());
}

TEST(SingleInstance, TheSystemObjectsAreTheNamedOnes) {
  EXPECT_EQ(platform::single_instance::lockLocation(platform::single_instance::kMutexName),
            "Global\\KolbrinACClient_SingleInstance");
  EXPECT_EQ(platform::single_instance::channelLocation(platform::single_instance::kPipeName),
            "\\\\.\\pipe\\KolbrinACClient_Pipe");
}

// A second process is refused while the first holds the lock, and gets it once the first has
// ended, whether it ended by itself or was killed.
TEST(SingleInstance, OneHolderAcrossProcesses) {
  const std::string name = testMutexName("processes");
  {
    wintest::Child first("hold-lock", {name});
    ASSERT_EQ(first.readLine(20s), "held");
    EXPECT_FALSE(platform::single_instance::Lock::acquire(name)) << "the child holds it";
    wintest::Child second("hold-lock", {name});
    EXPECT_EQ(second.readLine(20s), "busy");
    first.closeInput();
    EXPECT_EQ(first.wait(20s), 0);
  }
  EXPECT_TRUE(platform::single_instance::Lock::acquire(name)) << "released when its holder ended";

  wintest::Child killed("hold-lock", {name});
  ASSERT_EQ(killed.readLine(20s), "held");
  killed.kill();
  EXPECT_TRUE(platform::single_instance::Lock::acquire(name)) << "released with a killed holder";
}

TEST(SingleInstance, HeldWithinOneProcessUntilReleased) {
  const std::string name = testMutexName("local");
  auto lock = platform::single_instance::Lock::acquire(name);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(platform::single_instance::Lock::acquire(name))
      << "error 183: the mutex already exists";
  lock.reset();
  EXPECT_TRUE(platform::single_instance::Lock::acquire(name));
}

// A creation that fails for another reason than "already exists" counts as another instance too:
// here an object of another kind holds the name.
TEST(SingleInstance, AnyCreationFailureCountsAsAnotherInstance) {
  const std::string name = testMutexName("taken");
  platform::win::Handle event(
      CreateEventW(nullptr, TRUE, FALSE, platform::win::widen(name).c_str()));
  ASSERT_TRUE(event.valid());
  EXPECT_FALSE(platform::single_instance::Lock::acquire(name));
}

}  // namespace
