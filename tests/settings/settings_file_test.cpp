// Replacing a settings file through a new file beside it: the calls, and what each way it can go
// leaves behind.
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/text.h"
#include "tests/support/forwarding_platform.h"
#include "tests/support/test_device.h"

namespace fw {
namespace {

using sim::SimCall;
using sim::SimOp;
using test::TestDevice;

constexpr char16_t LAN1[] = u"\\NANDFlash\\lan1";
constexpr char16_t LAN1_NEW[] = u"\\NANDFlash\\lan1.new";
constexpr char16_t TEXT[] = u"N\n10.0.2.15\n255.255.0.0\n\n\n\n";

TEST(ReplaceSettingsFileTest, WritesAndFlushesTheNewFileThenRemovesTheOldAndMovesItIn) {
  TestDevice device;
  ASSERT_TRUE(device.FileExists(LAN1));
  ReplaceSettingsFile(device.platform(), LAN1, TEXT);
  EXPECT_EQ(device.ReadFile(LAN1), Utf16Le(TEXT));
  EXPECT_FALSE(device.FileExists(LAN1_NEW));

  std::vector<SimOp> ops;
  for (const SimCall& call : device.calls()) ops.push_back(call.op);
  ASSERT_EQ(ops, (std::vector<SimOp>{SimOp::OpenFileOrDevice, SimOp::WriteToFile, SimOp::FlushFile,
                                     SimOp::CloseObject, SimOp::RemoveFile, SimOp::RenameFile}));
  const std::vector<SimCall>& calls = device.calls();
  EXPECT_EQ(calls[0].path, LAN1_NEW);
  EXPECT_EQ(calls[0].creation, CREATION_ALWAYS);
  EXPECT_EQ(calls[0].attributes, ATTRIBUTE_NONE);
  for (std::size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(calls[i].object, calls[0].result) << OperationName(calls[i].op);
    EXPECT_EQ(calls[i].result, 1) << OperationName(calls[i].op);
  }
  EXPECT_EQ(calls[4].path, LAN1);
  EXPECT_EQ(calls[5].path, LAN1_NEW);
  EXPECT_EQ(calls[5].newPath, LAN1);
  EXPECT_EQ(calls[5].result, 1);
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
}

TEST(ReplaceSettingsFileTest, WithoutAnOldFileOrWithANewOneLeftByAnEarlierCutTheFileIsWhole) {
  TestDevice device;
  device.WriteFile(u"\\NANDFlash\\lan2.new", std::vector<std::uint8_t>(1000, 'x'));
  ReplaceSettingsFile(device.platform(), u"\\NANDFlash\\lan2", TEXT);
  EXPECT_EQ(device.ReadFile(u"\\NANDFlash\\lan2"), Utf16Le(TEXT));
  EXPECT_FALSE(device.FileExists(u"\\NANDFlash\\lan2.new"));

  ReplaceSettingsFile(device.platform(), u"\\NANDFlash\\lan4", u"");
  EXPECT_TRUE(device.FileExists(u"\\NANDFlash\\lan4"));
  EXPECT_TRUE(device.ReadFile(u"\\NANDFlash\\lan4").empty());
  EXPECT_FALSE(device.FileExists(u"\\NANDFlash\\lan4.new"));
}

// The write reaches the file only in part, as on a full store.
class ShortWrites final : public test::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::int32_t WriteToFile(Handle file, const void* bytes, std::uint32_t count,
                           std::uint32_t* written) override {
    ForwardingPlatform::WriteToFile(file, bytes, count / 2, written);
    return 0;
  }
};

// The file system cannot put the new file on its storage.
class UnflushedFiles final : public test::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::int32_t FlushFile(Handle) override { return 0; }
};

TEST(ReplaceSettingsFileTest, ANewFileThatIsNotWholeOnItsStorageLeavesTheOldFileAsItWas) {
  TestDevice device;
  const std::vector<std::uint8_t> old = device.ReadFile(LAN1);
  ShortWrites shortWrites(device.platform());
  UnflushedFiles unflushed(device.platform());
  const struct {
    const char* what;
    Platform* platform;
  } faults[] = {{"a short write", &shortWrites}, {"a failed flush", &unflushed}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.what);
    ReplaceSettingsFile(*fault.platform, LAN1, TEXT);
    EXPECT_EQ(device.ReadFile(LAN1), old);
    EXPECT_FALSE(device.FileExists(LAN1_NEW)) << "the new file is removed";
  }
  EXPECT_EQ(test::CountCalls(device, SimOp::RenameFile), 0u);

  // No new file at all (its folder gone), or an old one that cannot go: the old stays.
  const Handle held =
      device.platform().OpenFileOrDevice(LAN1, ACCESS_READ, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
  ASSERT_NE(held, INVALID_HANDLE);
  ReplaceSettingsFile(device.platform(), LAN1, TEXT);
  EXPECT_EQ(device.platform().CloseObject(held), 1);
  EXPECT_EQ(device.ReadFile(LAN1), old);
  EXPECT_EQ(device.ReadFile(LAN1_NEW), Utf16Le(TEXT)) << "whole, for the next run to replace";
  ReplaceSettingsFile(device.platform(), u"\\NANDFlash\\gone\\lan1", TEXT);
  EXPECT_FALSE(device.FileExists(u"\\NANDFlash\\gone\\lan1.new"));
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace fw
