// URLs: parsing, resolution, escaping, parts and file-system paths.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ValuesTestSupport.h"
#include "support/TestSupport.h"

using vt::CFRef;
using vt::test::StringOf;

namespace {

CFRef<CFStringRef> Str(const char *text) {
    return CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

CFRef<CFURLRef> URL(const char *text, CFURLRef base = nullptr) {
    return CFRef<CFURLRef>(CFURLCreateWithString(nullptr, Str(text).get(), base));
}

CFRef<CFURLRef> PathURL(const char *path, bool isDirectory = false) {
    return CFRef<CFURLRef>(
        CFURLCreateWithFileSystemPath(nullptr, Str(path).get(), kCFURLPOSIXPathStyle, isDirectory));
}

std::string StringOf(CFURLRef url) {
    return url ? StringOf(CFURLGetString(url)) : "(null)";
}

// Takes a Copy result.
std::string Take(CFStringRef string) {
    if (!string) return "(null)";
    std::string text = StringOf(string);
    CFRelease(string);
    return text;
}

std::string Absolute(CFURLRef url) {
    CFRef<CFURLRef> absolute(CFURLCopyAbsoluteURL(url));
    return StringOf(absolute.get());
}

std::string PosixPath(CFURLRef url) {
    return Take(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
}

std::string HFSPath(CFURLRef url) {
    return Take(CFURLCopyFileSystemPath(url, kCFURLHFSPathStyle));
}

} // namespace

TEST(URL, StringsAreKeptExactlyAndInvalidTextRefused) {
    for (const char *text : {"http://user:pw@example.com:8080/a%20b/c?x=1&y=%7E#frag",
                             "file:///tmp/a%2Fb", "mailto:someone@example.com", "../x;p?q", "",
                             "#only", "//host", "http://[::1]:80/", "a:b"}) {
        EXPECT_EQ(StringOf(URL(text).get()), text) << text;
    }
    for (const char *bad :
         {"a b", "http://x/%", "http://x/%4", "http://x/%zz", "1a:b", ":x", "http://x/a#b#c",
          "http://x/\xc3\xa9", "http://x/[y]", "http://h:8x/", "http://[::1/", "a\"b", "x<y>"}) {
        EXPECT_FALSE(URL(bad)) << bad;
    }
}

TEST(URL, ResolvesRFC3986Examples) {
    CFRef<CFURLRef> base = URL("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    static const char *const kExamples[][2] = {
        // Normal examples.
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto &[reference, expected] : kExamples) {
        CFRef<CFURLRef> url = URL(reference, base.get());
        ASSERT_TRUE(url) << reference;
        EXPECT_EQ(Absolute(url.get()), expected) << reference;
    }
    // A base that is itself relative resolves first.
    CFRef<CFURLRef> middle = URL("x/y/", base.get());
    EXPECT_EQ(Absolute(URL("../z", middle.get()).get()), "http://a/b/c/x/z");
    // A text with a scheme keeps no base.
    EXPECT_EQ(CFURLGetBaseURL(URL("g:h", base.get()).get()), nullptr);
    EXPECT_EQ(CFURLGetBaseURL(URL("g", base.get()).get()), base.get());
}

TEST(URL, FileSystemPathsEscapeAndDecode) {
    CFRef<CFURLRef> url = PathURL("/tmp/a b/100%/#1?/caf\xc3\xa9~x-_.y");
    EXPECT_EQ(StringOf(url.get()), "file:///tmp/a%20b/100%25/%231%3F/caf%C3%A9~x-_.y");
    EXPECT_EQ(PosixPath(url.get()), "/tmp/a b/100%/#1?/caf\xc3\xa9~x-_.y");
    EXPECT_EQ(Take(CFURLCopyLastPathComponent(url.get())), "caf\xc3\xa9~x-_.y");
    EXPECT_EQ(Take(CFURLCopyPathExtension(url.get())), "y");
    EXPECT_EQ(Take(CFURLCopyPath(url.get())), "/tmp/a%20b/100%25/%231%3F/caf%C3%A9~x-_.y");

    // The directory flag governs the trailing "/"; the root keeps its own.
    CFRef<CFURLRef> folder = PathURL("/tmp/dir", true);
    EXPECT_EQ(StringOf(folder.get()), "file:///tmp/dir/");
    EXPECT_TRUE(CFURLHasDirectoryPath(folder.get()));
    EXPECT_EQ(PosixPath(folder.get()), "/tmp/dir");
    EXPECT_EQ(Take(CFURLCopyLastPathComponent(folder.get())), "dir");
    EXPECT_EQ(StringOf(PathURL("/tmp/dir/", false).get()), "file:///tmp/dir");
    CFRef<CFURLRef> root = PathURL("/", true);
    EXPECT_EQ(StringOf(root.get()), "file:///");
    EXPECT_EQ(PosixPath(root.get()), "/");
    EXPECT_EQ(Take(CFURLCopyLastPathComponent(root.get())), "/");
    EXPECT_EQ(StringOf(PathURL("/", false).get()), "file:///");

    // Appending escapes the component, "/" included, and keeps what follows.
    CFRef<CFURLRef> appended(CFURLCreateCopyAppendingPathComponent(
        nullptr, folder.get(), Str("a b/c%#?\xc3\xa9").get(), false));
    EXPECT_EQ(StringOf(appended.get()), "file:///tmp/dir/a%20b%2Fc%25%23%3F%C3%A9");
    EXPECT_EQ(Take(CFURLCopyLastPathComponent(appended.get())), "a b/c%#?\xc3\xa9");
    CFRef<CFURLRef> file = PathURL("/tmp/file");
    CFRef<CFURLRef> sub(
        CFURLCreateCopyAppendingPathComponent(nullptr, file.get(), Str("Sub").get(), true));
    EXPECT_EQ(StringOf(sub.get()), "file:///tmp/file/Sub/");
    CFRef<CFURLRef> query = URL("http://h?q#f");
    EXPECT_EQ(StringOf(CFRef<CFURLRef>(CFURLCreateCopyAppendingPathComponent(nullptr, query.get(),
                                                                             Str("x").get(), false))
                           .get()),
              "http://h/x?q#f");

    // Bytes that are not UTF-8 pass through the file-system representation.
    const UInt8 raw[] = {'/', 't', 'm', 'p', '/', 0xff, 'z'};
    CFRef<CFURLRef> rawURL(CFURLCreateFromFileSystemRepresentation(nullptr, raw, 7, false));
    EXPECT_EQ(StringOf(rawURL.get()), "file:///tmp/%FFz");
    UInt8 buffer[16];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(rawURL.get(), true, buffer, sizeof buffer));
    EXPECT_EQ(std::memcmp(buffer, raw, 7), 0);
    EXPECT_EQ(buffer[7], 0);
    EXPECT_EQ(PosixPath(rawURL.get()), "(null)");
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(rawURL.get(), true, buffer, 7));
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(URL("http://h/x").get(), true, buffer, 16));
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(URL("file:///a%00b").get(), true, buffer, 16));
}

TEST(URL, RelativePathsKeepTheWorkingDirectoryOfTheirCreation) {
    vt::test::TempFolder first, second;
    ASSERT_TRUE(vt::test::MakeFolders(first.Join("x y")));
    CFRef<CFURLRef> relative;
    {
        vt::test::ScopedWorkingDirectory cd(first.Path());
        relative = PathURL("x y/../doc.plist");
    }
    vt::test::ScopedWorkingDirectory cd(second.Path());
    ASSERT_TRUE(relative);
    EXPECT_EQ(StringOf(relative.get()), "x%20y/../doc.plist");
    CFURLRef base = CFURLGetBaseURL(relative.get());
    EXPECT_EQ(StringOf(base), "file://" + first.Path() + "/");
    EXPECT_EQ(Absolute(relative.get()), "file://" + first.Path() + "/doc.plist");
    EXPECT_EQ(PosixPath(relative.get()), first.Path() + "/doc.plist");
    UInt8 buffer[4096];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(relative.get(), false, buffer, sizeof buffer));
    EXPECT_STREQ(reinterpret_cast<char *>(buffer), "x y/../doc.plist");
    EXPECT_EQ(Take(CFURLCopyScheme(relative.get())), "file");
    EXPECT_EQ(Take(CFURLCopyPath(relative.get())), "x%20y/../doc.plist");
    // Relative URLs with the same text but different bases differ.
    CFRef<CFURLRef> again = PathURL("x y/../doc.plist");
    EXPECT_FALSE(CFEqual(relative.get(), again.get()));
    EXPECT_EQ(vt::test::Describe(again.get()), "file://" + second.Path() + "/doc.plist");
}

TEST(URL, HFSPathsNameTheRootVolumeAndSwapColons) {
    EXPECT_EQ(HFSPath(PathURL("/home/a b/c").get()), "Root:home:a b:c");
    EXPECT_EQ(HFSPath(PathURL("/home/a b/c", true).get()), "Root:home:a b:c:");
    EXPECT_EQ(HFSPath(PathURL("/", true).get()), "Root:");
    EXPECT_EQ(HFSPath(PathURL("/x/a:b").get()), "Root:x:a/b");
    EXPECT_EQ(HFSPath(URL("sub/f").get()), ":sub:f");
    EXPECT_EQ(Take(CFURLCopyFileSystemPath(PathURL("/a").get(), kCFURLWindowsPathStyle)), "(null)");
    EXPECT_FALSE(
        CFURLCreateWithFileSystemPath(nullptr, Str("Root:a").get(), kCFURLHFSPathStyle, false));
}

TEST(URL, PartsComeFromTheAuthorityOrTheBase) {
    CFRef<CFURLRef> url = URL("HTTP://us%20er:p%40ss@Example.com:8080/d/f.tar.gz?q#f");
    EXPECT_EQ(Take(CFURLCopyScheme(url.get())), "HTTP");
    EXPECT_EQ(Take(CFURLCopyUserName(url.get())), "us er");
    EXPECT_EQ(Take(CFURLCopyPassword(url.get())), "p@ss");
    EXPECT_EQ(Take(CFURLCopyHostName(url.get())), "Example.com");
    EXPECT_EQ(Take(CFURLCopyPath(url.get())), "/d/f.tar.gz");
    EXPECT_EQ(Take(CFURLCopyPathExtension(url.get())), "gz");
    EXPECT_FALSE(CFURLHasDirectoryPath(url.get()));

    CFRef<CFURLRef> noUser = URL("ftp://[::1]:21/");
    EXPECT_EQ(Take(CFURLCopyHostName(noUser.get())), "::1");
    EXPECT_EQ(Take(CFURLCopyUserName(noUser.get())), "(null)");
    EXPECT_EQ(Take(CFURLCopyPassword(URL("ftp://me@h/").get())), "(null)");
    EXPECT_EQ(Take(CFURLCopyUserName(URL("ftp://me@h/").get())), "me");
    EXPECT_EQ(Take(CFURLCopyHostName(PathURL("/tmp").get())), "(null)");
    EXPECT_EQ(Take(CFURLCopyScheme(URL("rel/x").get())), "(null)");

    // A relative URL answers with its base's scheme and authority.
    CFRef<CFURLRef> relative = URL("x/", url.get());
    EXPECT_EQ(Take(CFURLCopyScheme(relative.get())), "HTTP");
    EXPECT_EQ(Take(CFURLCopyHostName(relative.get())), "Example.com");
    EXPECT_EQ(Take(CFURLCopyPath(relative.get())), "x/");
    EXPECT_TRUE(CFURLHasDirectoryPath(relative.get()));
    EXPECT_EQ(Take(CFURLCopyHostName(URL("//other/x", url.get()).get())), "other");

    EXPECT_EQ(Take(CFURLCopyPathExtension(PathURL("/a/.hidden").get())), "(null)");
    EXPECT_EQ(Take(CFURLCopyPathExtension(PathURL("/a/noext").get())), "(null)");
    EXPECT_EQ(Take(CFURLCopyLastPathComponent(URL("http://h").get())), "");
}

TEST(URL, DeletingTheLastComponent) {
    auto deleted = [](CFURLRef url) {
        CFRef<CFURLRef> result(CFURLCreateCopyDeletingLastPathComponent(nullptr, url));
        return StringOf(result.get());
    };
    EXPECT_EQ(deleted(PathURL("/a/b/c").get()), "file:///a/b/");
    EXPECT_EQ(deleted(PathURL("/a/b/c", true).get()), "file:///a/b/");
    EXPECT_EQ(deleted(PathURL("/a").get()), "file:///");
    EXPECT_EQ(deleted(PathURL("/", true).get()), "file:///");
    EXPECT_EQ(deleted(URL("http://h/a/b?q#f").get()), "http://h/a/?q#f");
    EXPECT_EQ(deleted(URL("c").get()), "./");
    EXPECT_EQ(deleted(URL("..").get()), "../../");
    CFRef<CFURLRef> base = URL("http://h/a/b/");
    CFRef<CFURLRef> relative = URL("x/y", base.get());
    CFRef<CFURLRef> parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, relative.get()));
    EXPECT_EQ(StringOf(parent.get()), "x/");
    EXPECT_EQ(CFURLGetBaseURL(parent.get()), base.get());
}

TEST(URL, EqualityHashAndDescription) {
    CFRef<CFURLRef> base = URL("http://h/a/");
    CFRef<CFURLRef> a = URL("x", base.get());
    CFRef<CFURLRef> b = URL("x", URL("http://h/a/").get());
    CFRef<CFURLRef> c = URL("http://h/a/x");
    EXPECT_TRUE(CFEqual(a.get(), b.get()));
    EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
    EXPECT_FALSE(CFEqual(a.get(), c.get()));
    EXPECT_FALSE(CFEqual(a.get(), URL("x").get()));
    EXPECT_FALSE(CFEqual(c.get(), CFURLGetString(c.get())));
    EXPECT_TRUE(CFEqual(c.get(), URL("http://h/a/x").get()));
    EXPECT_EQ(vt::test::Describe(a.get()), "http://h/a/x");
    EXPECT_EQ(CFGetTypeID(a.get()), CFURLGetTypeID());
    EXPECT_EQ(Take(CFCopyTypeIDDescription(CFURLGetTypeID())), "CFURL");
    CFRef<CFURLRef> same(CFURLCopyAbsoluteURL(c.get()));
    EXPECT_EQ(same.get(), c.get());
}

TEST(URL, NullAndWrongTypesAreSafe) {
    CFRef<CFStringRef> text = Str("http://h/");
    CFTypeRef wrong = text.get();
    auto asURL = static_cast<CFURLRef>(wrong);
    for (CFURLRef url : {static_cast<CFURLRef>(nullptr), asURL}) {
        EXPECT_EQ(CFURLCopyAbsoluteURL(url), nullptr);
        EXPECT_EQ(CFURLGetString(url), nullptr);
        EXPECT_EQ(CFURLGetBaseURL(url), nullptr);
        EXPECT_EQ(CFURLCopyScheme(url), nullptr);
        EXPECT_EQ(CFURLCopyHostName(url), nullptr);
        EXPECT_EQ(CFURLCopyUserName(url), nullptr);
        EXPECT_EQ(CFURLCopyPassword(url), nullptr);
        EXPECT_EQ(CFURLCopyPath(url), nullptr);
        EXPECT_EQ(CFURLCopyLastPathComponent(url), nullptr);
        EXPECT_EQ(CFURLCopyPathExtension(url), nullptr);
        EXPECT_FALSE(CFURLHasDirectoryPath(url));
        EXPECT_EQ(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle), nullptr);
        UInt8 buffer[8];
        EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer));
        EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, url, text.get(), false), nullptr);
        EXPECT_EQ(CFURLCreateCopyDeletingLastPathComponent(nullptr, url), nullptr);
    }
    EXPECT_EQ(CFURLCreateWithString(nullptr, text.get(), asURL), nullptr);
    CFRef<CFURLRef> url = URL("http://h/");
    auto wrongString = reinterpret_cast<CFStringRef>(url.get());
    EXPECT_EQ(CFURLCreateWithString(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CFURLCreateWithString(nullptr, wrongString, nullptr), nullptr);
    EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, wrongString, kCFURLPOSIXPathStyle, false),
              nullptr);
    EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, Str("").get(), kCFURLPOSIXPathStyle, false),
              nullptr);
    EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, url.get(), wrongString, false),
              nullptr);
    EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, url.get(), Str("").get(), false),
              nullptr);
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, nullptr, 4, false), nullptr);
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(url.get(), true, nullptr, 8));
}
