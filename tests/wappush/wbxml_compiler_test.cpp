// The push document compilers: exact bytes for the cases whose encoding is fixed (the service
// indication below is the worked example of the SI format), the forgiving rules, and every
// document type decoded back by libwbxml's wbxml2xml, an independent decoder with its own token
// tables.
#include "wappush/wbxml_compiler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "support/test_support.h"

namespace msgrelay::wappush {
namespace {

using msgrelay::testing::ReadFile;
using msgrelay::testing::TempDir;
using msgrelay::testing::WriteFile;

// Packs each int into one char of a byte string, so tests can spell expected WBXML with hex values
// and character literals mixed; values from 0x80 up wrap to negative chars but keep their bit
// pattern, so the bytes compare as intended.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

// Renders bytes as uppercase hex pairs, each followed by a space (0xC6 becomes "C6 "), so a
// failing EXPECT_EQ shows a readable byte diff rather than raw control characters.
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        // The cast to unsigned char keeps the shift from sign-extending bytes of 0x80 and up,
        // which would index past the digit table.
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
        hex += ' ';
    }
    return hex;
}

// Wraps CompileDocument for the tests and sets inputUtf8 on every call, overriding whatever the
// caller passed; the encoding test calls CompileDocument directly so the declaration still decides
// there.
CompileResult Compile(const DocumentType& type, std::string_view xml, CompileOptions options = {}) {
    options.inputUtf8 = true;
    return CompileDocument(type, xml, options);
}

// The worked example: an indication with an href under "http://www.", an si-id and a text.
TEST(WbxmlCompilerTest, AServiceIndicationCompilesToItsKnownBytes) {
    const CompileResult si =
        Compile(ServiceIndication(),
                "<si><indication href=\"http://www.x/\" si-id=\"1\">Hi</indication></si>");
    // Comparing the Hex forms rather than the raw strings makes a mismatch print as byte pairs.
    EXPECT_EQ(Hex(si.wbxml),
              Hex(Bytes({0x02, 0x05, 0x6A, 0x00, 0x45, 0xC6, 0x0D, 0x03, 'x',  '/',  0x00,
                         0x11, 0x03, '1',  0x00, 0x01, 0x03, 'H',  'i',  0x00, 0x01, 0x01})));
    // The worked example must compile cleanly, so any warning here fails the test.
    EXPECT_TRUE(si.warnings.empty());

    // With utf8Output off, only the third header byte differs from the UTF-8 header the other
    // cases expect; an empty root is the whole body.
    CompileOptions latin1;
    latin1.utf8Output = false;
    EXPECT_EQ(Compile(ServiceIndication(), "<si/>", latin1).wbxml,
              Bytes({0x02, 0x05, 0x04, 0x00, 0x05}));
}

TEST(WbxmlCompilerTest, TheForgivingRules) {
    struct Case {
        const char* what;
        const char* xml;
        std::string body;  // after the four header bytes 02 05 6A 00
        std::vector<std::string> warnings;
    };
    // Each case names the rule it shows; the body is compared after the shared four-byte header,
    // and the warnings must match exactly, in order and wording.
    const Case cases[] = {
        {"an unknown action reads as signal-medium",
         "<si><indication action=\"signal-urgent\"/></si>",
         Bytes({0x45, 0x86, 0x07, 0x01, 0x01}),
         {}},
        {"a known action is its own token",
         "<si><indication action=\"DELETE\"/></si>",
         Bytes({0x45, 0x86, 0x09, 0x01, 0x01}),
         {}},
        {"elements left open are closed",
         "<si><indication>Hi",
         Bytes({0x45, 0x46, 0x03, 'H', 'i', 0x00, 0x01, 0x01}),
         {"Closing incomplete tag -- indication", "Closing incomplete tag -- si"}},
        {"a closing tag closes what is open inside it",
         "<si><indication><info></indication></si>",
         Bytes({0x45, 0x46, 0x47, 0x01, 0x01, 0x01}),
         {"Closing incomplete tag -- info (did not expect indication)"}},
        {"unknown elements and attributes go, their text stays",
         "<si><indication colour=\"red\"><b>Hi</b></indication></si>",
         Bytes({0x45, 0x46, 0x03, 'H', 'i', 0x00, 0x01, 0x01}),
         {}},
        {"a reference in text is an entity, in a value a character",
         "<si><indication si-id=\"a&amp;b\">x&lt;y</indication></si>",
         Bytes({0x45, 0xC6, 0x11, 0x03, 'a', '&', 'b', 0x00, 0x01, 0x03, 'x', 0x00, 0x02, 60, 0x03,
                'y', 0x00, 0x01, 0x01}),
         {}},
        {"comments, declarations and layout are skipped",
         "<si>\n  <!-- a > b -->\n  <indication/>\n</si>",
         Bytes({0x45, 0x06, 0x01}),
         {}},
        {"character data is text",
         "<si><indication><![CDATA[a<b]]></indication></si>",
         Bytes({0x45, 0x46, 0x03, 'a', '<', 'b', 0x00, 0x01, 0x01}),
         {}},
        {"dates are packed digits, trailing zero bytes dropped",
         "<si><indication created=\"1999-04-30T06:40:00Z\" si-expires=\"0000\"/></si>",
         Bytes({0x45, 0x86, 0x0A, 0xC3, 0x06, 0x19, 0x99, 0x04, 0x30, 0x06, 0x40, 0x01, 0x01}),
         {}},
        {"a root that only starts like the element is not it", "<sister/><si/>", Bytes({0x05}), {}},
    };
    // SCOPED_TRACE tags any failure inside the loop with the case's description, since all cases
    // share the same two expectations.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CompileResult result = Compile(ServiceIndication(), c.xml);
        // The header is prepended here so each case lists only its body.
        EXPECT_EQ(Hex(result.wbxml), Hex(Bytes({0x02, 0x05, 0x6A, 0x00}) + c.body));
        EXPECT_EQ(result.warnings, c.warnings);
    }
    // A document whose root is not the type's root element compiles to no bytes at all.
    EXPECT_TRUE(Compile(ServiceIndication(), "<sl href=\"x\"/>").wbxml.empty());
}

TEST(WbxmlCompilerTest, TheSourceEncodingComesFromTheDeclaration) {
    // A UTF-8 declaration yields -1, a Latin-1 declaration 28591, and no declaration falls back to
    // 1252.
    EXPECT_EQ(SourceCodePage("<?xml version=\"1.0\" encoding=\"UTF-8\"?><si/>", false), -1);
    EXPECT_EQ(SourceCodePage("<?xml version='1.0' encoding='ISO-8859-1'?><si/>", false), 28591);
    EXPECT_EQ(SourceCodePage("<si/>", false), 1252);
    // With the second argument true the declaration is ignored and the result is -1 even though it
    // names ISO-8859-1.
    EXPECT_EQ(SourceCodePage("<?xml encoding=\"ISO-8859-1\"?><si/>", true), -1);
    // Latin-1 text reaches the handset as UTF-8.
    CompileOptions options;
    // CompileDocument is called directly so inputUtf8 stays at its default and the declaration
    // decides how the 0xE9 byte is read.
    const CompileResult result = CompileDocument(
        ServiceIndication(),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><si><indication>caf\xE9</indication></si>",
        options);
    // The code page reported in the result is the one taken from the declaration.
    EXPECT_EQ(result.codePage, 28591);
    // The single Latin-1 byte for e-acute must come out as its two-byte UTF-8 form; find is used
    // so the test needs no other bytes of the output.
    EXPECT_NE(result.wbxml.find("caf\xC3\xA9"), std::string::npos) << Hex(result.wbxml);
}

TEST(WbxmlCompilerTest, RepeatedStringsGoIntoTheStringTableWhenAsked) {
    const char* xml =
        "<wap-provisioningdoc><characteristic type=\"NAPDEF\"><parm name=\"NAPID\" "
        "value=\"NAP1\"/></characteristic><characteristic type=\"PXLOGICAL\"><parm "
        "name=\"TO-NAPID\" value=\"NAP1\"/></characteristic></wap-provisioningdoc>";
    CompileOptions options;
    options.repeatedStrings = true;
    // The two parm values are both "NAP1", the only repeated string, so it is the one that belongs
    // in the table.
    const std::string wbxml = Compile(OmaProvisioning(), xml, options).wbxml;
    // The table holds NAP1 once, and the second use refers to it (STR_T, offset 0).
    EXPECT_EQ(wbxml.substr(0, 9), Bytes({0x02, 0x0B, 0x6A, 0x05, 'N', 'A', 'P', '1', 0x00}));
    // The reference is searched for anywhere in the body, so the test does not depend on where the
    // second parm lands.
    EXPECT_NE(wbxml.find(Bytes({0x22, 0x06, 0x83, 0x00})), std::string::npos) << Hex(wbxml);
}

// Runs `argv` (null-terminated) with its output thrown away; false when it could not start.
bool RunQuietly(std::vector<const char*> argv) {
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both stdout and stderr go to /dev/null; the tools' results are read from the files they
    // write, never from their output streams.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn does not search PATH, so argv[0] must be a usable path; the child inherits this
    // process's environment.
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr,
                                     const_cast<char**>(argv.data()), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started) {
        // Waiting ensures the child has finished writing its output file before the caller reads
        // it; the exit status is not examined.
        waitpid(pid, &status, 0);
    }
    // Only a failure to start is reported; a tool that runs and fails shows up as missing or empty
    // output.
    return started;
}

// wbxml2xml's compact output for `wbxml`, from the root element on.
std::string Decoded(const std::string& wbxml, const char* language = nullptr) {
    // Each call gets its own temporary directory for the input and output files.
    TempDir dir;
    WriteFile(dir / "in.wbxml", wbxml);
    const std::string in = dir / "in.wbxml";
    const std::string out = dir / "out.xml";
    // WBXML2XML is a string literal, as the concatenation in the error message below requires.
    std::vector<const char*> argv = {WBXML2XML, "-m", "0"};
    if (language != nullptr) {
        // The language is passed only when given, for documents whose public id the decoder cannot
        // recognise by itself.
        argv.insert(argv.end(), {"-l", language});
    }
    argv.insert(argv.end(), {"-o", out.c_str(), in.c_str(), nullptr});
    // Returning a message instead of XML makes the comparison fail with the reason visible.
    if (!RunQuietly(argv)) {
        return "cannot run " WBXML2XML;
    }
    // A missing output file reads as empty, which then falls through to the "undecodable" result.
    const std::string xml = ReadFile(out).value_or("");
    const size_t doctype = xml.find("<!DOCTYPE");
    // With a DOCTYPE the root starts after its closing '>'; without one it starts after the "?>"
    // of the XML declaration.
    const size_t root = doctype == std::string::npos ? xml.find("?>") : xml.find('>', doctype);
    // The offset adds one more when there is no DOCTYPE because "?>" is two characters: for "<?xml
    // ...?><si/>" find returns the '?', and skipping two lands on "<si/>".
    return root == std::string::npos ? "undecodable: " + xml
                                     : xml.substr(root + 1 + (doctype == std::string::npos));
}

TEST(WbxmlCompilerTest, AnIndependentDecoderReadsEveryDocumentTypeBack) {
    struct Case {
        // The type is held by reference, so the DocumentType objects must outlive the array.
        const DocumentType& type;
        const char* xml;
        const char* decoded;             // what wbxml2xml makes of our bytes
        const char* language = nullptr;  // for a document without a registered public id
    };
    const Case cases[] = {
        {ServiceIndication(),
         "<si><indication href=\"https://www.example.org/a?b=1&amp;c=2\" si-id=\"7\" "
         "action=\"signal-high\" created=\"2026-12-14T10:30:00Z\">New mail</indication>"
         "<info><item class=\"x\">i</item></info></si>",
         "<si><indication href=\"https://www.example.org/a?b=1&amp;c=2\" si-id=\"7\" "
         "action=\"signal-high\" created=\"2026-12-14T10:30:00Z\">New mail</indication>"
         "<info><item class=\"x\">i</item></info></si>"},
        {ServiceLoading(), "<sl href=\"http://example.com/app.jad\" action=\"execute-high\"/>",
         "<sl href=\"http://example.com/app.jad\" action=\"execute-high\"/>"},
        {CacheOperation(),
         "<co><invalidate-object uri=\"http://www.example.com/a\"/><invalidate-service "
         "uri=\"https://example.com/\"/></co>",
         "<co><invalidate-object uri=\"http://www.example.com/a\"/><invalidate-service "
         "uri=\"https://example.com/\"/></co>"},
        {EmailNotification(),
         "<emn mailbox=\"imap://mail.example.org/INBOX\" timestamp=\"2026-12-14T10:00:00Z\"/>",
         "<emn mailbox=\"imap://mail.example.org/INBOX\" timestamp=\"2026-12-14T10:00:00Z\"/>"},
        {OmaProvisioning(),
         "<wap-provisioningdoc version=\"1.0\"><characteristic type=\"NAPDEF\"><parm "
         "name=\"NAPID\" value=\"NAP1\"/><parm name=\"BEARER\" value=\"GSM-GPRS\"/><parm "
         "name=\"NAP-ADDRTYPE\" value=\"APN\"/></characteristic><characteristic "
         "type=\"APPLICATION\"><parm name=\"APPID\" value=\"w2\"/><parm name=\"NAME\" "
         "value=\"Browser\"/><characteristic type=\"RESOURCE\"><parm name=\"URI\" "
         "value=\"http://example.com/\"/></characteristic></characteristic>"
         "</wap-provisioningdoc>",
         "<wap-provisioningdoc version=\"1.0\"><characteristic type=\"NAPDEF\"><parm "
         "name=\"NAPID\" value=\"NAP1\"/><parm name=\"BEARER\" value=\"GSM-GPRS\"/><parm "
         "name=\"NAP-ADDRTYPE\" value=\"APN\"/></characteristic><characteristic "
         "type=\"APPLICATION\"><parm name=\"APPID\" value=\"w2\"/><parm name=\"NAME\" "
         "value=\"Browser\"/><characteristic type=\"RESOURCE\"><parm name=\"URI\" "
         "value=\"http://example.com/\"/></characteristic></characteristic>"
         "</wap-provisioningdoc>"},
        {DrmRights(),
         "<o-ex:rights xmlns:o-ex=\"http://odrl.net/1.1/ODRL-EX\" "
         "xmlns:o-dd=\"http://odrl.net/1.1/ODRL-DD\"><o-ex:context><o-dd:version>1.0</o-dd:version>"
         "</o-ex:context><o-ex:agreement><o-ex:asset><o-ex:context><o-dd:uid>cid:1@example.com"
         "</o-dd:uid></o-ex:context></o-ex:asset><o-ex:permission><o-dd:play><o-ex:constraint>"
         "<o-dd:count>3</o-dd:count></o-ex:constraint></o-dd:play></o-ex:permission>"
         "</o-ex:agreement></o-ex:rights>",
         "<o-ex:rights xmlns:o-ex=\"http://odrl.net/1.1/ODRL-EX\" "
         "xmlns:o-dd=\"http://odrl.net/1.1/ODRL-DD\"><o-ex:context><o-dd:version>1.0</o-dd:version>"
         "</o-ex:context><o-ex:agreement><o-ex:asset><o-ex:context><o-dd:uid>cid:1@example.com"
         "</o-dd:uid></o-ex:context></o-ex:asset><o-ex:permission><o-dd:play><o-ex:constraint>"
         "<o-dd:count>3</o-dd:count></o-ex:constraint></o-dd:play></o-ex:permission>"
         "</o-ex:agreement></o-ex:rights>"},
        {SyncMl(),
         "<SyncML xmlns=\"syncml:SYNCML1.1\"><SyncHdr><VerDTD>1.1</VerDTD><SessionID>1</SessionID>"
         "<Meta><MaxMsgSize xmlns=\"syncml:metinf\">10000</MaxMsgSize></Meta></SyncHdr><SyncBody>"
         "<Alert><CmdID>1</CmdID><Data>200</Data></Alert><Final/></SyncBody></SyncML>",
         "<SyncML xmlns=\"SYNCML:SYNCML1.1\"><SyncHdr><VerDTD>1.1</VerDTD><SessionID>1</SessionID>"
         "<Meta><MaxMsgSize xmlns=\"syncml:metinf\">10000</MaxMsgSize></Meta></SyncHdr><SyncBody>"
         "<Alert><CmdID>1</CmdID><Data>200</Data></Alert><Final/></SyncBody></SyncML>"},
        {OtaBrowserSettings(),
         "<CHARACTERISTIC-LIST><CHARACTERISTIC TYPE=\"ADDRESS\"><PARM NAME=\"BEARER\" "
         "VALUE=\"GSM/CSD\"/><PARM NAME=\"PROXY\" VALUE=\"10.11.12.13\"/><PARM "
         "NAME=\"PPP_AUTHTYPE\" VALUE=\"PAP\"/><PARM NAME=\"PORT\" VALUE=\"9201\"/>"
         "</CHARACTERISTIC><CHARACTERISTIC TYPE=\"URL\" VALUE=\"http://wap.example.com\"/>"
         "<CHARACTERISTIC TYPE=\"BOOKMARK\"><PARM NAME=\"NAME\" VALUE=\"News\"/><PARM "
         "NAME=\"URL\" VALUE=\"http://news.example.com\"/></CHARACTERISTIC>"
         "</CHARACTERISTIC-LIST>",
         "<CHARACTERISTIC-LIST><CHARACTERISTIC TYPE=\"ADDRESS\"><PARM NAME=\"BEARER\" "
         "VALUE=\"GSM/CSD\"/><PARM NAME=\"PROXY\" VALUE=\"10.11.12.13\"/><PARM "
         "NAME=\"PPP_AUTHTYPE\" VALUE=\"PAP\"/><PARM NAME=\"PORT\" VALUE=\"9201\"/>"
         "</CHARACTERISTIC><CHARACTERISTIC TYPE=\"URL\" VALUE=\"http://wap.example.com\"/>"
         "<CHARACTERISTIC TYPE=\"BOOKMARK\"><PARM NAME=\"NAME\" VALUE=\"News\"/><PARM "
         "NAME=\"URL\" VALUE=\"http://news.example.com\"/></CHARACTERISTIC>"
         "</CHARACTERISTIC-LIST>",
         "OTA"},
    };
    for (const Case& c : cases) {
        // The type's label identifies which document failed.
        SCOPED_TRACE(c.type.label);
        const CompileResult result = Compile(c.type, c.xml);
        // ASSERT stops this iteration before decoding an empty result, which would only produce a
        // confusing second failure.
        ASSERT_FALSE(result.wbxml.empty());
        // The hex dump of our bytes accompanies any mismatch for diagnosis.
        EXPECT_EQ(Decoded(result.wbxml, c.language), c.decoded) << Hex(result.wbxml);
    }
}

// What Kannel's SI or SL compiler test program (`tool`) makes of `xml`: it writes a line of its
// own, then the compiled bytes with every byte outside printable ASCII as "\xNN".
std::string KannelCompiled(const char* tool, const std::string& xml) {
    TempDir dir;
    WriteFile(dir / "in.xml", xml);
    const std::string in = dir / "in.xml";
    const std::string out = dir / "out.txt";
    // An empty result means the tool could not be started or produced nothing usable; the caller
    // asserts on that.
    if (!RunQuietly({tool, "-f", out.c_str(), in.c_str(), nullptr})) {
        return {};
    }
    const std::string text = ReadFile(out).value_or("");
    // The backslash is doubled because the tool's file holds the four characters of "\x0a"
    // literally, not a newline.
    constexpr std::string_view kBefore = "content being\\x0a";
    const size_t start = text.find(kBefore);
    if (start == std::string::npos) {
        return {};
    }
    std::string bytes;
    for (size_t i = start + kBefore.size(); i < text.size(); ++i) {
        // The bound check keeps a trailing "\x" without two hex digits from being read past the
        // end; such a tail is copied as plain characters.
        if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size()) {
            bytes.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
            // Together with the loop's increment this skips all four characters of "\xNN"; for
            // example "\x6A" becomes the single byte 0x6A.
            i += 3;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

// A second, independent compiler: Kannel's SI and SL compilers make documents that decode the
// same as ours. Bytes may differ where both are valid (Kannel writes ".com/" as a value token
// and "&" inside the string; the gateway keeps the address as text and "&" as an entity).
TEST(WbxmlCompilerTest, KannelsCompilersAgreeOnServiceIndicationsAndLoadings) {
    struct Case {
        const DocumentType& type;
        // The tool paths come from build-time macros.
        const char* tool;
        const char* xml;
    };
    const Case cases[] = {
        {ServiceIndication(), KANNEL_TEST_SI,
         "<si><indication href=\"https://www.example.org/a?b=1&amp;c=2\" si-id=\"7\" "
         "action=\"signal-high\" created=\"2026-12-14T10:30:00Z\" "
         "si-expires=\"2027-01-01T00:00:00Z\">New &amp; mail</indication></si>"},
        {ServiceIndication(), KANNEL_TEST_SI,
         "<si><indication href=\"http://example.com/\" action=\"delete\" si-id=\"x\"/></si>"},
        {ServiceLoading(), KANNEL_TEST_SL,
         "<sl href=\"http://example.com/app.jad\" action=\"execute-high\"/>"},
        {ServiceLoading(), KANNEL_TEST_SL,
         "<sl href=\"https://www.example.net/\" action=\"cache\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::string ours = Compile(c.type, c.xml).wbxml;
        const std::string kannels = KannelCompiled(c.tool, c.xml);
        // Without Kannel's output there is nothing to compare against, so the case stops here.
        ASSERT_FALSE(kannels.empty()) << "no output from " << c.tool;
        const std::string decoded = Decoded(ours);
        // Checking for the root first keeps two equally undecodable outputs, such as two identical
        // error strings, from passing as equal.
        EXPECT_NE(decoded.find(c.type.root == "si" ? "<si>" : "<sl "), std::string::npos)
            << decoded;
        // Both hex dumps are printed on a mismatch so the differing tokens can be located.
        EXPECT_EQ(decoded, Decoded(kannels)) << Hex(ours) << "\n" << Hex(kannels);
    }
}

}  // namespace
}  // namespace msgrelay::wappush
