// The executable's resources, read back from this program (which links the same resource object
// as the client): the icon's images, the manifest and the version record.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "platform/windows/resources/resource_ids.h"

namespace {

// Copies a resource out of the running executable. A missing one gives an empty string, which the
// callers' size checks or searches turn into a test failure.
std::string resourceBytes(LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceW(nullptr, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const auto* bytes = static_cast<const char*>(LockResource(loaded));
  return bytes ? std::string(bytes, SizeofResource(nullptr, found)) : std::string();
}

#pragma pack(push, 2)
// Two-byte packing keeps the entry at its stored 14 bytes; default alignment would pad it to 16
// and shift every entry after the first.
struct IconGroupEntry {  // one image in an RT_GROUP_ICON directory
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(Resources, IconHasFourImagesOf32Bits) {
  const std::string group = resourceBytes(RT_GROUP_ICON, MAKEINTRESOURCEW(AC_IDI_APP));
  ASSERT_GE(group.size(), 6u);
  // The directory header is three WORDs: reserved, type and, at offset 4, the image count. Four
  // images therefore take 6 + 4 * 14 = 62 bytes.
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(group.size(), 6u + count * sizeof(IconGroupEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto* e =
        reinterpret_cast<const IconGroupEntry*>(group.data() + 6 + i * sizeof(IconGroupEntry));
    // The width is a single byte, so 256 does not fit and is stored as 0.
    sizes.push_back(e->width == 0 ? 256 : e->width);
    EXPECT_EQ(e->bitCount, 32) << "image " << i;
    // Each image is a bitmap (a BITMAPINFOHEADER), not a PNG.
    const std::string image = resourceBytes(RT_ICON, MAKEINTRESOURCEW(e->id));
    // Guards the four-byte read below; an id without an RT_ICON resource gives an empty string and
    // stops here.
    ASSERT_GE(image.size(), 4u);
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(image.data()), sizeof(BITMAPINFOHEADER))
        << "image " << i;
  }
  // The vector comparison checks the order in the directory as well as the sizes.
  EXPECT_EQ(sizes, (std::vector<int>{256, 48, 32, 16}));
}

TEST(Resources, ManifestDeclaresDpiLevelControlsAndSystems) {
  // 1 is the resource id under which Windows looks for an executable's own manifest when it
  // creates the process.
  const std::string manifest = resourceBytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
  for (const char* part : {
           "<dpiAwareness "
           "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
           "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true<",
           "level=\"asInvoker\"", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and later
       }) {
    // The search is for exact text, so a change of spacing or attribute order in the manifest also
    // fails it.
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST(Resources, VersionRecordIs1000) {
  const std::wstring self = wintest::selfPath();
  DWORD ignored = 0;
  // A size of 0 means that no version record was found, and leaves the vector empty.
  std::vector<char> info(GetFileVersionInfoSizeW(self.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  // fixed points into info's buffer, so info must outlive its use.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  // The high word is the major number and the low word the minor: MAKELONG(0, 1) is 0x00010000, or
  // 1.0. The zero LS half completes 1.0.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
}

}  // namespace
