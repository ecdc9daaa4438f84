// The version record, the manifest and the icon of tqx-r27.exe, read back as Windows reads
// them; built a second time for tqx-r27-line.exe, whose record differs only in its names and
// has no icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifndef TQX_FILE_NAME
#define TQX_FILE_NAME "tqx-r27.exe"
#define TQX_FILE_DESCRIPTION "Test TQX-R27"
#endif

namespace {

const std::wstring Program = [] {
    const std::string path = TQX_PROGRAM;
    return std::wstring(path.begin(), path.end());
}();

std::vector<unsigned char> versionRecord()
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(Program.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<unsigned char> record(size);
    if (!::GetFileVersionInfoW(Program.c_str(), 0, size, record.data()))
        return {};
    return record;
}

// One value of the record by its path, as bytes; empty when the record has no such value.
std::vector<unsigned char> valueAt(std::vector<unsigned char>& record, const wchar_t* path)
{
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(record.data(), path, &value, &length) || value == nullptr)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(value);
    return {bytes, bytes + length};
}

// A text of the string table; VerQueryValue counts its characters, the final NUL included.
std::wstring textAt(std::vector<unsigned char>& record, const wchar_t* path)
{
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(record.data(), path, &value, &length) || value == nullptr)
        return L"(none)";
    std::wstring text(static_cast<const wchar_t*>(value), length);
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class VersionRecord : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(record.empty()) << "no version record in " << TQX_PROGRAM; }

    std::vector<unsigned char> record = versionRecord();
};

TEST_F(VersionRecord, numbersAreFileAndProduct1400)
{
    const std::vector<unsigned char> bytes = valueAt(record, L"\\");
    ASSERT_EQ(bytes.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, bytes.data(), sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, (1u << 16) | 4u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0u);
    EXPECT_EQ(fixed.dwProductVersionMS, (1u << 16) | 4u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0u);
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed.dwFileFlags & fixed.dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";
}

TEST_F(VersionRecord, languageIsFrenchOfFranceInCodePage1252Only)
{
    const std::vector<unsigned char> bytes = valueAt(record, L"\\VarFileInfo\\Translation");
    ASSERT_EQ(bytes.size(), 4u) << "one language and code page";
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x040C);
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 1252);
}

struct TextCase {
    const wchar_t* name;
    const wchar_t* text;
};

class VersionText : public VersionRecord, public testing::WithParamInterface<TextCase> {};

// The product's text field keeps "1.0.0.0" while its number is 1.4.0.0.
TEST_P(VersionText, isInTheFrenchTable)
{
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040C04E4\\") + GetParam().name;
    EXPECT_EQ(narrow(textAt(record, path.c_str())), narrow(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Fields, VersionText, testing::Values(
    TextCase{L"FileVersion", L"1.4.0.0"},
    TextCase{L"ProductVersion", L"1.0.0.0"},
    TextCase{L"ProductName", L"Test TQX-R27"},
    TextCase{L"FileDescription", L"" TQX_FILE_DESCRIPTION},
    TextCase{L"OriginalFilename", L"" TQX_FILE_NAME},
    TextCase{L"CompanyName", L"Test TQX-R27 developers"},
    TextCase{L"LegalCopyright", L"Copyright \u00A9 2026 The Test TQX-R27 developers"}),
    [](const testing::TestParamInfo<TextCase>& row) { return narrow(row.param.name); });

// The table of another language, English (United States) in Unicode, is not there.
TEST_F(VersionRecord, hasNoOtherStringTable)
{
    EXPECT_EQ(narrow(textAt(record, L"\\StringFileInfo\\040904B0\\ProductVersion")), "(none)");
    EXPECT_EQ(narrow(textAt(record, L"\\StringFileInfo\\040904E4\\ProductVersion")), "(none)");
}

// The resources of one type the program holds, by number.
std::vector<int> resourcesOfType(int type)
{
    std::vector<int> names;
    const HMODULE program = ::LoadLibraryExW(Program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (program == nullptr)
        return {-1};
    ::EnumResourceNamesW(program, MAKEINTRESOURCEW(type), [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
        reinterpret_cast<std::vector<int>*>(found)->push_back(IS_INTRESOURCE(name) ? int(reinterpret_cast<ULONG_PTR>(name)) : 0);
        return TRUE;
    }, reinterpret_cast<LONG_PTR>(&names));
    ::FreeLibrary(program);
    return names;
}

std::string manifestText()
{
    const HMODULE program = ::LoadLibraryExW(Program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (program == nullptr)
        return {};
    std::string text;
    const HRSRC manifest = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    if (manifest != nullptr)
        text.assign(static_cast<const char*>(::LockResource(::LoadResource(program, manifest))),
                    ::SizeofResource(program, manifest));
    ::FreeLibrary(program);
    return text;
}

// One manifest, the one Windows reads when it starts a program (number 1): a second one, from
// the toolchain or Qt, would be ignored or refused.
TEST(ProgramManifest, isTheOneManifestNumberedForAProcess)
{
    EXPECT_EQ(resourcesOfType(24), std::vector<int>{1});
}

struct ManifestCase {
    const char* what;
    const char* declaration;
};

class ProgramManifestDeclares : public testing::TestWithParam<ManifestCase> {};

TEST_P(ProgramManifestDeclares, it)
{
    EXPECT_NE(manifestText().find(GetParam().declaration), std::string::npos) << manifestText();
}

INSTANTIATE_TEST_SUITE_P(Settings, ProgramManifestDeclares, testing::Values(
    ManifestCase{"runAsInvoker", "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"},
    // The one identifier Windows 10 and Windows 11 share.
    ManifestCase{"supportWindows10And11", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"},
    ManifestCase{"perMonitorDpiAwarenessV2", ">PerMonitorV2</dpiAwareness>"},
    ManifestCase{"perMonitorDpiAwareBefore1607", ">true/pm</dpiAware>"},
    ManifestCase{"longPathAware", ">true</longPathAware>"}),
    [](const testing::TestParamInfo<ManifestCase>& row) { return std::string(row.param.what); });

// The system's own reading of the manifest, as when it starts the program: a manifest it
// cannot parse stops the program from starting at all.
TEST(ProgramManifest, isOneTheSystemReads)
{
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = Program.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE activation = ::CreateActCtxW(&context);
    EXPECT_NE(activation, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
    if (activation != INVALID_HANDLE_VALUE)
        ::ReleaseActCtx(activation);
}

// The optional header's DLL characteristics, read from the file as the loader reads them.
TEST(ProgramHeader, isMarkedTerminalServerAware)
{
    const HMODULE program = ::LoadLibraryExW(Program.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    // The handle of an image loaded as a resource has its lowest bits set.
    const auto* base = reinterpret_cast<const unsigned char*>(reinterpret_cast<ULONG_PTR>(program) & ~ULONG_PTR(3));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    EXPECT_EQ(headers->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_TRUE(headers->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE);
    ::FreeLibrary(program);
}

#ifndef TQX_WITHOUT_ICON

// The sizes of the program's first icon, the one Windows shows for it.
std::vector<int> iconSizes()
{
    const HMODULE program = ::LoadLibraryExW(Program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (program == nullptr)
        return {};
    std::vector<int> sizes;
    const HRSRC group = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    if (group != nullptr && ::SizeofResource(program, group) >= 6) {
        const auto* bytes = static_cast<const unsigned char*>(::LockResource(::LoadResource(program, group)));
        // A header of 6 bytes (reserved, type 1, count), then one entry of 14 bytes per image.
        const int count = bytes[4] | bytes[5] << 8;
        for (int image = 0; image < count; ++image) {
            const int width = bytes[6 + 14 * image];
            sizes.push_back(width == 0 ? 256 : width);
        }
    }
    ::FreeLibrary(program);
    return sizes;
}

TEST(ProgramIcon, hasEverySizeWindowsShowsFrom16To256)
{
    EXPECT_EQ(iconSizes(), (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

#endif

} // namespace
