// The Windows Installer package as an administrator uses it, silently: it installs every program
// per machine with its Start-menu shortcut and its entry in Programs and Features, puts the
// command on the system PATH, the installed program starts, later versions replace it in the
// folder it was given, an earlier one is refused, and removing it leaves nothing of it behind.
// The packages are built at test time (installer_packages).
#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <userenv.h>

#include "sockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr wchar_t Title[] = L"Test TQX-R27";
// msiexec's exit codes: a failed installation (the downgrade's launch condition), and a
// product that is not installed.
constexpr DWORD InstallFailure = ERROR_INSTALL_FAILURE; // 1603
constexpr DWORD MsiexecLimitMs = 5 * 60 * 1000;
constexpr wchar_t UninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The system's environment, which a new console, a scheduled task and a new PowerShell start with.
constexpr wchar_t EnvironmentKey[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
// The entry's about and help link.
constexpr wchar_t AboutLink[] = L"https://tqx-r27.example/";
// A folder an administrator chooses with INSTALLFOLDER=.
constexpr wchar_t ChosenFolder[] = L"C:\\Tools\\TQX";
// The package's two messages, in French, as Windows Installer shows them.
constexpr wchar_t DowngradeMessage[] = L"Une version plus r\u00e9cente de Test TQX-R27 est d\u00e9j\u00e0 install\u00e9e. "
                                       L"D\u00e9sinstallez-la d'abord pour installer celle-ci.";
constexpr wchar_t WindowsMessage[] = L"Test TQX-R27 demande Windows 10 ou une version plus r\u00e9cente de Windows.";

std::wstring widened(const std::string& text)
{
    // Paths and names of the build are ASCII, so widening each character is exact.
    return std::wstring(text.begin(), text.end());
}

std::string narrowed(const std::wstring& text)
{
    std::string result;
    std::transform(text.begin(), text.end(), std::back_inserter(result),
                   [](wchar_t c) { return c < 0x80 ? static_cast<char>(c) : '?'; });
    return result;
}

// A path of the build, as Windows spells it (under Wine, on the drive that maps the root).
std::wstring windowsPath(const std::string& buildPath)
{
    wchar_t full[MAX_PATH] = {};
    const DWORD length = ::GetFullPathNameW(widened(buildPath).c_str(), MAX_PATH, full, nullptr);
    return std::wstring(full, length);
}

std::wstring knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    ::CoTaskMemFree(path);
    return result;
}

std::wstring withoutTrailingSlash(std::wstring path)
{
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

std::wstring packagePath(const char* version)
{
    return windowsPath(std::string(TQX_PACKAGE_FOLDER) + "/" + version + "/tqx-r27-" + version + "-x64.msi");
}

// One package's identity, read from its own Property table.
struct Package {
    std::wstring path;
    std::wstring productCode;
    std::wstring version;
    std::wstring upgradeCode;
};

std::wstring propertyOf(MSIHANDLE database, const wchar_t* name)
{
    const std::wstring query = std::wstring(L"SELECT `Value` FROM `Property` WHERE `Property` = '") + name + L"'";
    MSIHANDLE view = 0;
    MSIHANDLE record = 0;
    std::wstring value;
    if (::MsiDatabaseOpenViewW(database, query.c_str(), &view) == ERROR_SUCCESS &&
        ::MsiViewExecute(view, 0) == ERROR_SUCCESS && ::MsiViewFetch(view, &record) == ERROR_SUCCESS) {
        wchar_t buffer[256] = {};
        DWORD length = 256;
        if (::MsiRecordGetStringW(record, 1, buffer, &length) == ERROR_SUCCESS)
            value.assign(buffer, length);
    }
    if (record != 0)
        ::MsiCloseHandle(record);
    if (view != 0)
        ::MsiCloseHandle(view);
    return value;
}

Package readPackage(const char* version)
{
    Package package{packagePath(version), {}, {}, {}};
    MSIHANDLE database = 0;
    // MSIDBOPEN_READONLY, which msiquery.h spells for the build's character width only.
    const LPCWSTR readOnly = nullptr;
    if (::MsiOpenDatabaseW(package.path.c_str(), readOnly, &database) != ERROR_SUCCESS)
        return package;
    package.productCode = propertyOf(database, L"ProductCode");
    package.version = propertyOf(database, L"ProductVersion");
    package.upgradeCode = propertyOf(database, L"UpgradeCode");
    ::MsiCloseHandle(database);
    return package;
}

// Runs msiexec as an administrator types it, with a verbose log; its exit code.
DWORD msiexec(const std::wstring& arguments, const std::wstring& log)
{
    std::wstring commandLine = L"msiexec.exe " + arguments + L" /qn /l*v \"" + log + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return ::GetLastError();
    DWORD code = WAIT_TIMEOUT;
    if (::WaitForSingleObject(process.hProcess, MsiexecLimitMs) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(process.hProcess, &code);
    else
        ::TerminateProcess(process.hProcess, WAIT_TIMEOUT);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

DWORD install(const Package& package, const std::wstring& log)
{
    return msiexec(L"/i \"" + package.path + L"\"", log);
}

DWORD removeProduct(const std::wstring& productCode, const std::wstring& log)
{
    return msiexec(L"/x " + productCode, log);
}

std::string fileText(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The products installed with this upgrade code, as Windows Installer knows them.
std::vector<std::wstring> relatedProducts(const std::wstring& upgradeCode)
{
    std::vector<std::wstring> products;
    for (DWORD index = 0;; ++index) {
        wchar_t product[39] = {};
        if (::MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, product) != ERROR_SUCCESS)
            break;
        products.emplace_back(product);
    }
    return products;
}

// A registry key's values as text ("name=data"), strings and numbers; empty when it is missing.
std::map<std::wstring, std::wstring> valuesOf(HKEY root, const std::wstring& path)
{
    std::map<std::wstring, std::wstring> values;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD nameLength = 256;
        BYTE data[2048] = {};
        DWORD dataLength = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        if (::RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS)
            break;
        if (type == REG_DWORD)
            values[name] = std::to_wstring(*reinterpret_cast<const DWORD*>(data));
        else if (type == REG_SZ || type == REG_EXPAND_SZ)
            values[name] = reinterpret_cast<const wchar_t*>(data);
        else
            values[name] = L"(type " + std::to_wstring(type) + L")";
    }
    ::RegCloseKey(key);
    return values;
}

std::vector<std::wstring> subkeysOf(HKEY root, const std::wstring& path, REGSAM view)
{
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD length = 256;
        if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    ::RegCloseKey(key);
    return names;
}

// The system PATH as the registry holds it (Windows names it Path, Wine PATH).
std::wstring systemPath()
{
    for (const auto& [name, data] : valuesOf(HKEY_LOCAL_MACHINE, EnvironmentKey))
        if (_wcsicmp(name.c_str(), L"PATH") == 0)
            return data;
    return {};
}

// A PATH's folders, without empty ones.
std::vector<std::wstring> pathFolders(const std::wstring& path)
{
    std::vector<std::wstring> folders;
    std::wstringstream list(path);
    for (std::wstring folder; std::getline(list, folder, L';');)
        if (!folder.empty())
            folders.push_back(folder);
    return folders;
}

// Wine's Windows Installer takes a folder out of the PATH but leaves its separator, and Wine's cmd
// ends its search, silently and with 0, at the first empty folder of the PATH: under Wine the
// test takes out the empty folders, after it has checked the PATH, before it starts a console.
// Windows needs none of this.
void withoutEmptyFoldersUnderWine()
{
    if (socketSystem() != SocketSystem::Wine)
        return;
    std::wstring tidied;
    for (const std::wstring& folder : pathFolders(systemPath()))
        tidied += (tidied.empty() ? L"" : L";") + folder;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, EnvironmentKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return;
    ::RegSetValueExW(key, L"PATH", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(tidied.c_str()),
                     static_cast<DWORD>((tidied.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

struct Console {
    DWORD code = WAIT_TIMEOUT;
    std::string output;
};

// COMMAND run by cmd /c in a new console as Windows starts one from the Start menu or a scheduled
// task: with the environment made afresh from the registry, not this process's own, and in the
// Windows folder, where no program of the build is.
Console inNewConsole(const std::wstring& command, const std::wstring& outputFile)
{
    Console console;
    HANDLE token = nullptr;
    void* environment = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, &token) ||
        !::CreateEnvironmentBlock(&environment, token, FALSE)) {
        console.output = "no environment: error " + std::to_string(::GetLastError());
        if (token != nullptr)
            ::CloseHandle(token);
        return console;
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE output = ::CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::wstring commandLine = L"cmd.exe /c " + command;
    const std::wstring windowsFolder = knownFolder(FOLDERID_Windows);
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, environment,
                         windowsFolder.c_str(), &startup, &process)) {
        if (::WaitForSingleObject(process.hProcess, MsiexecLimitMs) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(process.hProcess, &console.code);
        else
            ::TerminateProcess(process.hProcess, WAIT_TIMEOUT);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(output);
    ::CloseHandle(input);
    ::DestroyEnvironmentBlock(environment);
    ::CloseHandle(token);
    console.output += fileText(outputFile);
    return console;
}

// The entries of Programs and Features with this display name, in both registry views.
std::vector<std::wstring> entriesNamed(const std::wstring& displayName)
{
    std::vector<std::wstring> entries;
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        for (const std::wstring& name : subkeysOf(HKEY_LOCAL_MACHINE, UninstallKey, view)) {
            HKEY key = nullptr;
            const std::wstring path = std::wstring(UninstallKey) + L"\\" + name;
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
                continue;
            wchar_t value[256] = {};
            DWORD length = sizeof value - sizeof(wchar_t);
            if (::RegQueryValueExW(key, L"DisplayName", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &length) ==
                    ERROR_SUCCESS &&
                displayName == value)
                entries.push_back(name);
            ::RegCloseKey(key);
        }
    }
    return entries;
}

// Everything under the registry keys a package could write to, one line per key and value:
// Windows Installer's own records, the uninstall entries, what starts with Windows or the user,
// services, file types, and every vendor's key.
std::set<std::wstring> registrySnapshot()
{
    struct Root {
        HKEY root;
        const wchar_t* name;
        const wchar_t* path;
        bool recursive;
    };
    const Root roots[] = {
        {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Classes\\Installer", true},
        {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer", true},
        {HKEY_LOCAL_MACHINE, L"HKLM", UninstallKey, true},
        {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
        {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", true},
        {HKEY_LOCAL_MACHINE, L"HKLM", L"System\\CurrentControlSet\\Services", false},
        {HKEY_LOCAL_MACHINE, L"HKLM", EnvironmentKey, false},
        {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Classes", false},
        {HKEY_LOCAL_MACHINE, L"HKLM", L"Software", false},
        {HKEY_CURRENT_USER, L"HKCU", L"Software\\Microsoft\\Installer", true},
        {HKEY_CURRENT_USER, L"HKCU", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
        {HKEY_CURRENT_USER, L"HKCU", L"Software\\Classes", false},
        {HKEY_CURRENT_USER, L"HKCU", L"Software", false},
    };
    std::set<std::wstring> lines;
    // Bounded: Windows Installer's records are a few hundred keys.
    constexpr std::size_t KeyLimit = 100000;
    for (const Root& root : roots) {
        std::vector<std::wstring> pending{root.path};
        std::size_t visited = 0;
        while (!pending.empty() && visited++ < KeyLimit) {
            const std::wstring path = pending.back();
            pending.pop_back();
            const std::wstring shown = std::wstring(root.name) + L"\\" + path;
            lines.insert(L"[" + shown + L"]");
            for (const auto& [name, data] : valuesOf(root.root, path))
                lines.insert(shown + L" : " + name + L" = " + data);
            for (const std::wstring& subkey : subkeysOf(root.root, path, KEY_WOW64_64KEY)) {
                if (root.recursive)
                    pending.push_back(path + L"\\" + subkey);
                else
                    lines.insert(L"[" + shown + L"\\" + subkey + L"]");
            }
        }
    }
    return lines;
}

// Every file and folder under the places a package could put something for all users or for
// this user: Program Files, the Start menus, the profile (without its temporary files), Windows
// Installer's own cache, and the shortcuts and programs on the desktops.
std::set<std::wstring> fileSnapshot()
{
    const std::wstring temporary = withoutTrailingSlash(knownFolder(FOLDERID_LocalAppData)) + L"\\Temp";
    // Wine links these folders of the profile to the Unix home folder, which holds much else,
    // the Wine prefix itself among it where the prefix lies in the home folder (and with it the
    // drive that reaches the whole file system): they are looked at one level deep, for what a
    // package would put there, and the profile's walk does not enter them.
    std::set<std::wstring> shallow;
    for (const KNOWNFOLDERID& id : {FOLDERID_Desktop, FOLDERID_PublicDesktop, FOLDERID_Documents, FOLDERID_Downloads,
                                    FOLDERID_Music, FOLDERID_Pictures, FOLDERID_Videos, FOLDERID_Templates})
        shallow.insert(withoutTrailingSlash(knownFolder(id)));
    std::set<std::wstring> paths;
    for (const KNOWNFOLDERID& id : {FOLDERID_ProgramFiles, FOLDERID_ProgramData, FOLDERID_PublicDesktop,
                                    FOLDERID_Profile, FOLDERID_Windows}) {
        std::wstring root = knownFolder(id);
        if (id == FOLDERID_Windows)
            root += L"\\Installer";
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root, std::filesystem::directory_options::skip_permission_denied, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            const std::wstring path = it->path().wstring();
            if (path.rfind(temporary, 0) == 0 || shallow.count(path)) {
                it.disable_recursion_pending();
                continue;
            }
            paths.insert(path);
        }
    }
    for (const std::wstring& folder : shallow) {
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            std::wstring extension = it->path().extension().wstring();
            std::transform(extension.begin(), extension.end(), extension.begin(), ::towlower);
            if (extension == L".lnk" || extension == L".url" || extension == L".exe")
                paths.insert(it->path().wstring());
        }
    }
    return paths;
}

// A code as Windows Installer names its registry keys: {12345678-9ABC-DEF0-1234-56789ABCDEF0}
// becomes 87654321CBA90FED21436587A9CBED0F.
std::wstring packed(const std::wstring& code)
{
    std::wstring hex;
    std::copy_if(code.begin(), code.end(), std::back_inserter(hex),
                 [](wchar_t c) { return c != L'{' && c != L'}' && c != L'-'; });
    if (hex.size() != 32)
        return code;
    std::wstring result;
    for (const auto& [start, length] : {std::pair{0, 8}, std::pair{8, 4}, std::pair{12, 4}})
        result.append(hex.rbegin() + (32 - start - length), hex.rbegin() + (32 - start));
    for (std::size_t byte = 16; byte < 32; byte += 2)
        result += std::wstring{hex[byte + 1], hex[byte]};
    return result;
}

template <class Set>
std::vector<std::wstring> added(const Set& before, const Set& after)
{
    std::vector<std::wstring> result;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(result));
    return result;
}

std::string listed(const std::vector<std::wstring>& lines)
{
    std::string text;
    for (const std::wstring& line : lines)
        text += "\n  " + narrowed(line);
    return text.empty() ? " (none)" : text;
}

struct Shortcut {
    std::wstring target;
    std::wstring workingFolder;
    std::wstring icon;
    int iconIndex = -1;
    bool loaded = false;
};

Shortcut readShortcut(const std::wstring& path)
{
    Shortcut shortcut;
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link))))
        return shortcut;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            wchar_t text[MAX_PATH] = {};
            shortcut.loaded = SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH));
            shortcut.target = text;
            wchar_t folder[MAX_PATH] = {};
            link->GetWorkingDirectory(folder, MAX_PATH);
            shortcut.workingFolder = folder;
            wchar_t icon[MAX_PATH] = {};
            link->GetIconLocation(icon, MAX_PATH, &shortcut.iconIndex);
            shortcut.icon = icon;
        }
        file->Release();
    }
    link->Release();
    return shortcut;
}

// The folder's entries, by name.
std::set<std::wstring> namesIn(const std::wstring& folder)
{
    std::set<std::wstring> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().wstring());
    return names;
}

std::set<std::wstring> programFiles()
{
    std::set<std::wstring> names;
    std::stringstream list(TQX_PROGRAM_FILES);
    for (std::string name; std::getline(list, name, ',');)
        names.insert(widened(name));
    // The licence and the command's readme beside them.
    names.insert(L"LICENSE.txt");
    names.insert(L"README.txt");
    return names;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        for (const char* version : {TQX_VERSION, TQX_LATER_SAME_BUILD, TQX_LATER_BUILD}) {
            packages_.push_back(readPackage(version));
            ASSERT_FALSE(packages_.back().productCode.empty()) << "no package at " << narrowed(packages_.back().path);
        }
        logFolder_ = windowsPath(TQX_LOG_FOLDER);
        defaultFolder_ = withoutTrailingSlash(knownFolder(FOLDERID_ProgramFiles)) + L"\\" + Title;
        installIn(defaultFolder_);
        withoutEmptyFoldersUnderWine();
        pathBefore_ = systemPath();
        // Windows puts a per-machine package's shortcut into the Start menu of all users.
        // Wine's Windows Installer takes the user's Start menu whatever ALLUSERS says (its
        // msi/package.c: "FIXME: set to AllUsers profile path if ALLUSERS is set").
        const KNOWNFOLDERID startMenu = underWine() ? FOLDERID_Programs : FOLDERID_CommonPrograms;
        shortcut_ = withoutTrailingSlash(knownFolder(startMenu)) + L"\\" + Title + L".lnk";
        readmeShortcut_ = withoutTrailingSlash(knownFolder(startMenu)) + L"\\" + Title + L" line command.lnk";
        // A run that was stopped may have left a version installed: it goes first.
        for (const std::wstring& left : relatedProducts(packages_[0].upgradeCode))
            removeProduct(left, log(L"left-over.log"));
        ASSERT_TRUE(relatedProducts(packages_[0].upgradeCode).empty()) << "an installed version cannot be removed";
    }

    void TearDown() override
    {
        // A failed step leaves nothing installed for the next run.
        for (const Package& package : packages_)
            if (::MsiQueryProductStateW(package.productCode.c_str()) == INSTALLSTATE_DEFAULT)
                removeProduct(package.productCode, log(L"cleanup.log"));
        ::CoUninitialize();
    }

    static bool underWine() { return socketSystem() == SocketSystem::Wine; }

    std::wstring log(const std::wstring& name) const { return logFolder_ + L"\\" + name; }

    // Where the package is expected to install.
    void installIn(const std::wstring& folder)
    {
        installFolder_ = folder;
        program_ = installFolder_ + L"\\tqx-r27.exe";
    }

    // The key where the package keeps the folder it installed into.
    static std::wstring rememberedFolderKey() { return L"Software\\" + widened(TQX_PUBLISHER) + L"\\" + Title; }

    // The command's folder is the last of the system PATH, once, after what was there; a new
    // console finds the command by its name.
    void expectCommandOnPath()
    {
        const std::wstring path = systemPath();
        const std::vector<std::wstring> folders = pathFolders(path);
        std::vector<std::wstring> expected = pathFolders(pathBefore_);
        expected.push_back(installFolder_ + L"\\");
        EXPECT_EQ(folders, expected) << "PATH " << narrowed(path);
        // Windows takes out a folder with its separator; Wine's Windows Installer leaves the
        // separator, so that after an upgrade the PATH holds an empty folder before the new one.
        if (!underWine()) {
            EXPECT_EQ(path, pathBefore_ + L";" + installFolder_ + L"\\");
        }
        withoutEmptyFoldersUnderWine();
        const Console console = inNewConsole(L"tqx-r27-line --version", log(L"console.txt"));
        EXPECT_EQ(console.code, 0u) << console.output;
        EXPECT_EQ(console.output.substr(0, console.output.find_first_of("\r\n")), std::string("tqx-r27-line ") + TQX_VERSION) << console.output;
    }

    // The PATH holds what it held before the package, and a new console knows no such command.
    void expectCommandGone()
    {
        const std::wstring path = systemPath();
        EXPECT_EQ(pathFolders(path), pathFolders(pathBefore_)) << "PATH " << narrowed(path);
        withoutEmptyFoldersUnderWine();
        const Console console = inNewConsole(L"tqx-r27-line --version", log(L"console-removed.txt"));
        EXPECT_EQ(console.output.find("tqx-r27-line 1."), std::string::npos) << console.output;
        // Windows takes the folder out with its separator; Wine leaves the separator.
        EXPECT_EQ(path, underWine() ? pathBefore_ + L";" : pathBefore_);
        // cmd's code for a command it cannot find.
        EXPECT_EQ(console.code, 9009u) << console.output;
    }

    // One entry, of this package, with its values; the programs in place, nothing else there.
    void expectInstalledAs(const Package& package)
    {
        EXPECT_EQ(relatedProducts(package.upgradeCode), std::vector<std::wstring>{package.productCode});
        EXPECT_EQ(entriesNamed(Title), std::vector<std::wstring>{package.productCode});
        EXPECT_EQ(namesIn(installFolder_), programFiles()) << "files of another version in the folder";
        EXPECT_EQ(fileText(program_), fileText(windowsPath(TQX_PROGRAM)));

        auto values = valuesOf(HKEY_LOCAL_MACHINE, std::wstring(UninstallKey) + L"\\" + package.productCode);
        EXPECT_EQ(values[L"DisplayName"], Title);
        EXPECT_EQ(values[L"DisplayVersion"], package.version);
        EXPECT_EQ(values[L"Publisher"], widened(TQX_PUBLISHER));
        EXPECT_EQ(values[L"NoModify"], L"1");
        EXPECT_EQ(values[L"NoRepair"], L"1");
        EXPECT_EQ(values[L"InstallLocation"], installFolder_ + L"\\");
        EXPECT_EQ(values[L"URLInfoAbout"], AboutLink);
        EXPECT_EQ(values[L"HelpLink"], AboutLink);
        EXPECT_EQ(valuesOf(HKEY_LOCAL_MACHINE, rememberedFolderKey())[L"InstallFolder"], installFolder_ + L"\\");
        expectCommandOnPath();
        // Windows Installer keeps the package's icon in its own folder for the product.
        const std::wstring icon =
            withoutTrailingSlash(knownFolder(FOLDERID_Windows)) + L"\\Installer\\" + package.productCode + L"\\" +
            widened(TQX_APP_ID) + L".ico";
        EXPECT_EQ(fileText(icon).substr(0, 4), std::string("\0\0\1\0", 4)) << "no icon at " << narrowed(icon);
        // Windows names that icon for the entry and counts the installed size in KB; Wine's
        // Windows Installer writes no DisplayIcon and an EstimatedSize of 0.
        const std::uintmax_t programKilobytes = std::filesystem::file_size(std::filesystem::path(program_)) / 1024;
        if (underWine()) {
            EXPECT_EQ(values.count(L"DisplayIcon"), 0u);
            EXPECT_EQ(values[L"EstimatedSize"], L"0");
        } else {
            EXPECT_EQ(values[L"DisplayIcon"], icon);
            ASSERT_EQ(values.count(L"EstimatedSize"), 1u);
            EXPECT_GE(std::stoull(values[L"EstimatedSize"]), programKilobytes);
        }

        const Shortcut shortcut = readShortcut(shortcut_);
        ASSERT_TRUE(shortcut.loaded) << "no shortcut at " << narrowed(shortcut_);
        EXPECT_EQ(shortcut.target, program_);
        EXPECT_EQ(withoutTrailingSlash(shortcut.workingFolder), installFolder_);
        EXPECT_EQ(shortcut.icon, icon);
        EXPECT_EQ(shortcut.iconIndex, 0);

        // The command's readme, opened from the Start menu.
        const Shortcut readme = readShortcut(readmeShortcut_);
        ASSERT_TRUE(readme.loaded) << "no shortcut at " << narrowed(readmeShortcut_);
        EXPECT_EQ(readme.target, installFolder_ + L"\\README.txt");
        EXPECT_NE(fileText(readme.target).find("tqx-r27-line --help"), std::string::npos);
        EXPECT_NE(fileText(installFolder_ + L"\\LICENSE.txt").find("All rights reserved."), std::string::npos);
    }

    std::vector<Package> packages_;
    std::wstring logFolder_;
    std::wstring defaultFolder_;
    std::wstring installFolder_;
    std::wstring program_;
    std::wstring shortcut_;
    std::wstring readmeShortcut_;
    std::wstring pathBefore_;
};

TEST_F(Installer, installsUpgradesRefusesAnEarlierVersionAndRemovesEverythingSilently)
{
    const Package& release = packages_[0];
    const Package& sameBuild = packages_[1];
    const Package& laterBuild = packages_[2];
    EXPECT_EQ(sameBuild.upgradeCode, release.upgradeCode);
    EXPECT_EQ(laterBuild.upgradeCode, release.upgradeCode);
    EXPECT_EQ(std::set<std::wstring>({release.productCode, sameBuild.productCode, laterBuild.productCode}).size(), 3u)
        << "each version has its own product code";

    const std::set<std::wstring> filesBefore = fileSnapshot();
    const std::set<std::wstring> registryBefore = registrySnapshot();

    ASSERT_EQ(install(release, log(L"install.log")), static_cast<DWORD>(ERROR_SUCCESS));
    {
        SCOPED_TRACE("installed");
        expectInstalledAs(release);
        // Only the program's folder, its shortcut and Windows Installer's cache: nothing on a
        // desktop, in a Startup folder or elsewhere in the profile.
        std::vector<std::wstring> unexpected;
        for (const std::wstring& path : added(filesBefore, fileSnapshot())) {
            const std::wstring installerCache = withoutTrailingSlash(knownFolder(FOLDERID_Windows)) + L"\\Installer\\";
            if (path.rfind(installFolder_, 0) != 0 && path != shortcut_ && path != readmeShortcut_ &&
                path.rfind(installerCache, 0) != 0)
                unexpected.push_back(path);
        }
        EXPECT_TRUE(unexpected.empty()) << "installed outside its places:" << listed(unexpected);
        const std::wstring userProfile = knownFolder(FOLDERID_Profile);
        std::vector<std::wstring> inProfile;
        for (const std::wstring& path : added(filesBefore, fileSnapshot()))
            if (path.rfind(userProfile, 0) == 0 && !(underWine() && (path == shortcut_ || path == readmeShortcut_)))
                inProfile.push_back(path);
        EXPECT_TRUE(inProfile.empty()) << "written into the user's profile:" << listed(inProfile);
        // Nothing that starts with Windows, no service, no file type: only Windows Installer's
        // records, the entry, the PATH (checked above) and the publisher's key that holds the
        // folder.
        const std::wstring pathLine = L"HKLM\\" + std::wstring(EnvironmentKey) + L" : ";
        const std::wstring publisherKey = L"[HKLM\\Software\\" + widened(TQX_PUBLISHER) + L"]";
        std::vector<std::wstring> keys;
        for (const std::wstring& line : added(registryBefore, registrySnapshot()))
            if (line.find(L"\\Installer") == std::wstring::npos && line.find(UninstallKey) == std::wstring::npos &&
                _wcsnicmp(line.c_str(), (pathLine + L"PATH =").c_str(), pathLine.size() + 6) != 0 &&
                line != publisherKey)
                keys.push_back(line);
        EXPECT_TRUE(keys.empty()) << "registry written outside Windows Installer's records:" << listed(keys);
    }

    // The existing start test, on the installed program.
    {
        SCOPED_TRACE("the installed program starts");
        ASSERT_TRUE(::SetEnvironmentVariableW(L"TQX_INSTALLED_PROGRAM", program_.c_str()));
        std::wstring commandLine = L"\"" + windowsPath(TQX_START_TEST) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                     &startup, &process));
        DWORD code = WAIT_TIMEOUT;
        if (::WaitForSingleObject(process.hProcess, 3 * 60 * 1000) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(process.hProcess, &code);
        else
            ::TerminateProcess(process.hProcess, WAIT_TIMEOUT);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        ::SetEnvironmentVariableW(L"TQX_INSTALLED_PROGRAM", nullptr);
        EXPECT_EQ(code, 0u) << "program_start_test on " << narrowed(program_);
    }

    // A later fourth field is the same version to Windows Installer; it replaces the release all
    // the same, and so does a later third field.
    for (const Package* later : {&sameBuild, &laterBuild}) {
        SCOPED_TRACE("upgraded to " + narrowed(later->version));
        ASSERT_EQ(install(*later, log(L"upgrade-" + later->version + L".log")), static_cast<DWORD>(ERROR_SUCCESS));
        expectInstalledAs(*later);
        EXPECT_EQ(::MsiQueryProductStateW(release.productCode.c_str()), INSTALLSTATE_UNKNOWN);
        EXPECT_EQ(::MsiQueryProductStateW(sameBuild.productCode.c_str()),
                  later == &sameBuild ? INSTALLSTATE_DEFAULT : INSTALLSTATE_UNKNOWN);
    }

    {
        SCOPED_TRACE("the release over the later version");
        const std::wstring refusal = log(L"downgrade.log");
        EXPECT_EQ(install(release, refusal), InstallFailure);
        // Windows logs the package's own message (its ASCII part is looked for) and ends the
        // launch conditions with 3; Wine's Windows Installer logs no message and writes 0 for the
        // failed action (1 for one that succeeded).
        const std::string text = fileText(refusal);
        if (underWine()) {
            EXPECT_NE(text.find("LaunchConditions. Return value 0."), std::string::npos) << "in " << narrowed(refusal);
        } else {
            EXPECT_NE(text.find("Test TQX-R27 est d"), std::string::npos) << "no message in " << narrowed(refusal);
            EXPECT_NE(text.find("LaunchConditions. Return value 3."), std::string::npos) << "in " << narrowed(refusal);
        }
        expectInstalledAs(laterBuild);
    }

    // Removed by its package, as an administrator who deployed it does; by its product code after.
    ASSERT_EQ(msiexec(L"/x \"" + laterBuild.path + L"\"", log(L"remove.log")), static_cast<DWORD>(ERROR_SUCCESS));
    {
        SCOPED_TRACE("removed");
        EXPECT_TRUE(relatedProducts(release.upgradeCode).empty());
        EXPECT_TRUE(entriesNamed(Title).empty());
        const std::set<std::wstring> filesAfter = fileSnapshot();
        EXPECT_TRUE(added(filesBefore, filesAfter).empty()) << "left behind:" << listed(added(filesBefore, filesAfter));
        EXPECT_TRUE(added(filesAfter, filesBefore).empty()) << "removed:" << listed(added(filesAfter, filesBefore));
        // Windows Installer may keep its own empty keys; no value it wrote stays, and no key
        // names the product codes or the upgrade code, as they are written or packed.
        // The PATH is looked at by itself: Wine leaves a separator in it.
        expectCommandGone();
        const std::wstring pathLine = L"HKLM\\" + std::wstring(EnvironmentKey) + L" : PATH =";
        std::vector<std::wstring> left;
        for (const std::wstring& line : added(registryBefore, registrySnapshot())) {
            if (_wcsnicmp(line.c_str(), pathLine.c_str(), pathLine.size()) == 0)
                continue;
            const bool emptyKey = line.front() == L'[';
            bool namesProduct = false;
            for (const Package& package : packages_)
                for (const std::wstring& code : {package.productCode, package.upgradeCode})
                    namesProduct = namesProduct || line.find(code) != std::wstring::npos ||
                                   line.find(packed(code)) != std::wstring::npos;
            if (!emptyKey || namesProduct)
                left.push_back(line);
        }
        EXPECT_TRUE(left.empty()) << "registry left behind:" << listed(left);
        EXPECT_TRUE(valuesOf(HKEY_LOCAL_MACHINE, rememberedFolderKey()).empty());
    }
    EXPECT_EQ(removeProduct(laterBuild.productCode, log(L"remove-again.log")),
              static_cast<DWORD>(ERROR_UNKNOWN_PRODUCT)); // 1605
}

// An administrator's folder (INSTALLFOLDER=) is kept by a later version: the programs stay there,
// one copy, with the shortcut, the entry's location and the PATH naming it; removal empties it.
TEST_F(Installer, upgradeKeepsTheFolderTheAdministratorChose)
{
    const Package& release = packages_[0];
    const Package& laterBuild = packages_[2];
    installIn(ChosenFolder);
    ASSERT_EQ(msiexec(L"/i \"" + release.path + L"\" INSTALLFOLDER=" + ChosenFolder + L"\\", log(L"install-chosen.log")),
              static_cast<DWORD>(ERROR_SUCCESS));
    {
        SCOPED_TRACE("installed into the chosen folder");
        expectInstalledAs(release);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(defaultFolder_)));
    }
    ASSERT_EQ(install(laterBuild, log(L"upgrade-chosen.log")), static_cast<DWORD>(ERROR_SUCCESS));
    {
        SCOPED_TRACE("upgraded without naming the folder");
        expectInstalledAs(laterBuild);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(defaultFolder_))) << "a second copy";
    }
    ASSERT_EQ(removeProduct(laterBuild.productCode, log(L"remove-chosen.log")), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(installFolder_ + L"\\tqx-r27.exe")));
    EXPECT_TRUE(namesIn(installFolder_).empty());
    EXPECT_TRUE(valuesOf(HKEY_LOCAL_MACHINE, rememberedFolderKey()).empty());
    expectCommandGone();
}

// The launch conditions as Windows Installer evaluates them on the package: Windows 8.1 (build
// 9600) is refused, Windows 10's first build (10240) is not, and the build the package reads is
// the one this Windows says it is.
TEST_F(Installer, refusesWindowsBeforeTen)
{
    ::MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    MSIHANDLE package = 0;
    ASSERT_EQ(::MsiOpenPackageW(packages_[0].path.c_str(), &package), static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(::MsiDoActionW(package, L"AppSearch"), static_cast<UINT>(ERROR_SUCCESS));
    wchar_t value[64] = {};
    DWORD length = 64;
    ::MsiGetPropertyW(package, L"WINDOWS_BUILD", value, &length);
    const auto windows = valuesOf(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion");
    EXPECT_EQ(std::wstring(value), windows.at(L"CurrentBuildNumber"));
    for (const auto& [build, allowed] : {std::pair{L"9600", false}, std::pair{L"10240", true}, std::pair{L"22631", true}}) {
        SCOPED_TRACE("build " + narrowed(build));
        ASSERT_EQ(::MsiSetPropertyW(package, L"WINDOWS_BUILD", build), static_cast<UINT>(ERROR_SUCCESS));
        const UINT result = ::MsiDoActionW(package, L"LaunchConditions");
        if (allowed) {
            EXPECT_EQ(result, static_cast<UINT>(ERROR_SUCCESS));
        } else {
            EXPECT_NE(result, static_cast<UINT>(ERROR_SUCCESS));
        }
    }
    ::MsiCloseHandle(package);
}

// The package's messages read back as Unicode, whatever the machine's ANSI code page: the test
// runs again under a Russian locale (code page 1251), where a package without its own code page
// is read in 1251 ("Une version plus r\u0439cente").
TEST(InstallerMessages, readTheSameInEveryCodePage)
{
    // Under Wine the locale comes from the environment ctest gives; on Windows it is the machine's.
    const char* expected = std::getenv("TQX_ANSI_CODE_PAGE");
    if (expected != nullptr && socketSystem() == SocketSystem::Wine) {
        EXPECT_EQ(::GetACP(), static_cast<UINT>(std::stoul(expected))) << "the locale did not take";
    }
    std::cout << "ANSI code page " << ::GetACP() << "\n";
    MSIHANDLE database = 0;
    const LPCWSTR readOnly = nullptr;
    ASSERT_EQ(::MsiOpenDatabaseW(packagePath(TQX_VERSION).c_str(), readOnly, &database), static_cast<UINT>(ERROR_SUCCESS));
    MSIHANDLE view = 0;
    ASSERT_EQ(::MsiDatabaseOpenViewW(database, L"SELECT `Condition`, `Description` FROM `LaunchCondition`", &view),
              static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(::MsiViewExecute(view, 0), static_cast<UINT>(ERROR_SUCCESS));
    std::set<std::wstring> messages;
    for (MSIHANDLE record = 0; ::MsiViewFetch(view, &record) == ERROR_SUCCESS; ::MsiCloseHandle(record)) {
        wchar_t text[512] = {};
        DWORD length = 512;
        ::MsiRecordGetStringW(record, 2, text, &length);
        messages.emplace(text, length);
    }
    ::MsiCloseHandle(view);
    ::MsiCloseHandle(database);
    EXPECT_EQ(messages, (std::set<std::wstring>{DowngradeMessage, WindowsMessage}));
    if (messages.size() == 2)
        std::cout << "read back: " << narrowed(*messages.begin()) << "\n";
}

} // namespace
