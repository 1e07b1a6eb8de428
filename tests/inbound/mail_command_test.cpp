// The e-mail command's mail: its address, subject and body from the mailto URL, and headers
// that nothing from a message can add to.
#include "inbound/mail_command.h"

#include <gtest/gtest.h>

#include "inbound/command_values.h"

namespace msgrelay::inbound {
namespace {

// Every accepted address is a bare local part, an @ and a domain. The rejected cases each break
// one rule: an empty part, a space, CR/LF, a comma, angle brackets, a leading or doubled dot, a
// dot right after @, or a quoted local part.
TEST(MailCommandTest, AddressesAreOnlyPlainAddrSpecs) {
    for (const char* good : {"ops@example.com", "a.b+c@sub.example.org", "x@localhost"}) {
        EXPECT_TRUE(IsValidMailAddress(good)) << good;
    }
    for (const char* bad :
         {"", "ops", "@example.com", "ops@", "a b@example.com", "ops@example.com\r\nBcc: x@y",
          "ops@example.com,other@example.com", "<ops@example.com>", "a..b@example.com",
          ".a@example.com", "ops@exa mple.com", "ops@.example.com", "\"q\"@example.com",
          "ops@example.com>\r\nRCPT TO:<x@y"}) {
        EXPECT_FALSE(IsValidMailAddress(bad)) << bad;
    }
}

TEST(MailCommandTest, ValuesPlacedInTheUrlCannotAddParts) {
    CommandValues v;
    v.sender = "+4477";
    // The text holds "&bcc=", "?subject=" and a CRLF, any of which would start a new query field
    // or header line if substituted as it stands; the expectations below require it to come back
    // unchanged as the body.
    v.text = "hi&bcc=evil@example.com?subject=x\r\nBcc: evil@example.com";
    const std::string url =
        CommandForUrl("mailto:ops@example.com?subject=From%20@@SENDER@@&body=@@FULLSMS@@", v);
    const auto mail = ParseMailto(url, "unused", "default");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->to, "ops@example.com");
    // "%20" decodes to a space, and @@SENDER@@ is replaced by v.sender.
    EXPECT_EQ(mail->subject, "From +4477");
    EXPECT_EQ(mail->body, v.text);  // whole, as the body

    // The first word as the address: "?cc=..." in it stays part of an invalid address.
    CommandValues word;
    word.text = "ops@example.com?cc=evil@example.com rest";
    // @@SMSPREFIX@@ takes the text's first word, and "rest" is passed as the body.
    const auto fromWord = ParseMailto(CommandForUrl("mailto:@@SMSPREFIX@@", word), "rest", "s");
    ASSERT_TRUE(fromWord);
    // The "?" that came from the word does not open a query, so the whole word stays the address
    // and then fails validation.
    EXPECT_EQ(fromWord->to, "ops@example.com?cc=evil@example.com");
    EXPECT_FALSE(IsValidMailAddress(fromWord->to));
    // There are two spaces after the colon and after the period, exactly as compared.
    EXPECT_EQ(InvalidAddressReply(fromWord->to),
              "Invalid e-mail recipient:  ops@example.com?cc=evil@example.com.  Please specify a "
              "valid e-mail address to start the text of your message.");

    // Header fields other than subject and body are ignored.
    const auto ignored = ParseMailto("mailto:a@example.com?to=b@example.com&cc=c@example.com",
                                     "text", "subj");
    // The to= and cc= fields are dropped, and because the URL has no subject or body, the defaults
    // fill both.
    EXPECT_EQ(ignored->to, "a@example.com");
    EXPECT_EQ(ignored->subject, "subj");
    EXPECT_EQ(ignored->body, "text");
    // A scheme other than mailto gives an empty result.
    EXPECT_FALSE(ParseMailto("http://x", "", ""));
}

TEST(MailCommandTest, TheMailHasOnlyItsOwnHeaders) {
    MailRequest mail;
    mail.to = "ops@example.com";
    mail.subject = "SMS from +44\r\nBcc: evil@example.com";
    mail.body = "line1\nline2\r\n.\r\nBcc: evil@example.com";
    const std::string text = FormatMail(mail, "gw@example.com", 0, "1@msgrelay");
    // The first CRLF CRLF ends the headers; blank + 2 keeps the last header's own CRLF, so each
    // header check can end in "\r\n".
    const size_t blank = text.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos);
    const std::string headers = text.substr(0, blank + 2);
    EXPECT_EQ(headers.find("\r\nBcc"), std::string::npos) << headers;
    // The CR and the LF each become a space: "+44\r\nBcc" gives "+44  Bcc", with two spaces.
    EXPECT_NE(headers.find("Subject: SMS from +44  Bcc: evil@example.com\r\n"), std::string::npos)
        << headers;
    EXPECT_NE(headers.find("To: <ops@example.com>\r\n"), std::string::npos);
    // The lone LF after "line1" becomes CRLF, a final CRLF is added, and the line holding only "."
    // is left as it was.
    EXPECT_EQ(text.substr(blank + 4), "line1\r\nline2\r\n.\r\nBcc: evil@example.com\r\n");
    // A subject that is not ASCII is encoded.
    mail.subject = "caf\xC3\xA9";
    // The five UTF-8 bytes base64-encode to the eight characters shown, in an RFC 2047 B-encoded
    // word.
    EXPECT_NE(FormatMail(mail, "gw@example.com", 0, "1@m").find("Subject: =?UTF-8?B?Y2Fmw6k=?=\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace msgrelay::inbound
