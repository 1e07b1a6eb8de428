// The options of a reply, the gateway's own receipt text, and ids in SMSC receipt texts.
#include <gtest/gtest.h>

#include "inbound/local_receipts.h"
#include "inbound/receipt_resolution.h"
#include "inbound/sms_reply.h"

namespace msgrelay::inbound {
namespace {

// ReplySmppOptions always swaps the two subaddresses, so source_subaddress=A1 comes back as
// dest_subaddress=A1. Any other option is copied only if its name is in the second argument.
TEST(ReplyOptionsTest, SubaddressesSwapAndListedOptionsAreCopied) {
    const std::string options =
        "SMPPOption_source_subaddress=A1; SMPPOption_dest_subaddress=B2; "
        "SMPPOption_user_message_reference=7; SMPPOption_other=9";
    // With an empty list only the swapped pair comes back. user_message_reference and other are
    // dropped.
    EXPECT_EQ(ReplySmppOptions(options, ""),
              "SMPPOption_dest_subaddress=A1; SMPPOption_source_subaddress=B2");
    // List names may be split by commas, semicolons and spaces. A listed name the options lack
    // ("missing") adds nothing. Copied options follow the swapped pair.
    EXPECT_EQ(ReplySmppOptions(options, "user_message_reference, other;missing"),
              "SMPPOption_dest_subaddress=A1; SMPPOption_source_subaddress=B2; "
              "SMPPOption_user_message_reference=7; SMPPOption_other=9");
    // Only SMPPOption_ entries take part, so a plain ServiceType entry gives an empty string even
    // when it is listed.
    EXPECT_EQ(ReplySmppOptions("ServiceType=X", "ServiceType"), "");
}

TEST(LocalReceiptTextTest, FailedAndEnrouteTexts) {
    // tm_year counts from 1900, so 124 is 2024 and tm_mon 0 is January. The dates print as
    // YYMMDDhhmm, giving 2401312305.
    std::tm submitted{};
    submitted.tm_year = 124;
    submitted.tm_mon = 0;
    submitted.tm_mday = 31;
    submitted.tm_hour = 23;
    submitted.tm_min = 5;
    std::tm done = submitted;
    // February 30 is not normalised: the fields print as set, giving 2402302305.
    done.tm_mday = 30;
    done.tm_mon = 1;
    // The text is cut to 19 bytes, "Hello world, this i". The error 0x45 prints as three hex
    // digits, 045.
    EXPECT_EQ(LocalReceiptText(LocalReceiptKind::kFailed, "GW0000000A", submitted, done, 0x45,
                               "Hello world, this is longer than nineteen"),
              "id:GW0000000A sub:001 dlvrd:000 submit date:2401312305 done date:2402302305 "
              "stat:REJECTD err:045 text:Hello world, this i");
    // The low 12 bits of the error; a link result (-1) shows as FFF; UTF-8 is never split.
    EXPECT_EQ(LocalReceiptText(LocalReceiptKind::kEnroute, "X", submitted, done, -1,
                               "\xC3\xA9\xC3\xA9"),
              "id:X sub:001 dlvrd:001 submit date:2401312305 done date:2402302305 "
              "stat:ENROUTE err:FFF text:\xC3\xA9\xC3\xA9");
    // Here 0x1234 keeps 0x234, so a wider error never pushes the field past three digits.
    EXPECT_NE(LocalReceiptText(LocalReceiptKind::kFailed, "X", submitted, done, 0x1234, "")
                  .find("err:234 "),
              std::string::npos);
}

// Only an id at the very start is replaced, whatever its case, and the original "ID:" spelling is
// kept. An "id:" later in the text stays as it was.
TEST(ReceiptTextIdTest, TheIdAfterIdColonIsReplaced) {
    EXPECT_EQ(ReplaceReceiptTextId("id:77 sub:001 stat:DELIVRD", "GW01"),
              "id:GW01 sub:001 stat:DELIVRD");
    EXPECT_EQ(ReplaceReceiptTextId("ID:77", "GW01"), "ID:GW01");
    EXPECT_EQ(ReplaceReceiptTextId("stat:DELIVRD id:77", "GW01"), "stat:DELIVRD id:77");
}

}  // namespace
}  // namespace msgrelay::inbound
