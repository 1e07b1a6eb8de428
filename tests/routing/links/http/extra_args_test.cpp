// The extra submission arguments an HTTP SMSC route finds in a queue file.
#include "routing/links/http/extra_args.h"

#include <gtest/gtest.h>

#include "store/ini_form_writer.h"

namespace msgrelay::routing::http_link {
namespace {

TEST(ExtraArgsTest, NamesOfTheList) {
    EXPECT_EQ(ExtraArgNames(" campaign ; ref,,  x y ;"),
              (std::vector<std::string>{"campaign", "ref", "x y"}));
    EXPECT_TRUE(ExtraArgNames("").empty());
}

TEST(ExtraArgsTest, ValuesOfTheSmsSectionOnly) {
    // Written the way the submission writes its trailer, so a value with a line break stays
    // one value.
    IniFormWriter sms;
    sms.Section("SMS");
    sms.Add("PhoneNumber", "+4477");
    sms.Add("Campaign", "spring\r\nSMSCRoute=x");
    sms.Add("campaign", "second");
    sms.Add("Empty", "");
    IniFormWriter other;
    other.Section("ErrorDetail");
    other.Add("Ref", "not this");
    const std::string file = sms.Take() + other.Take();
    const auto values = ExtraArgValues(file, {"CAMPAIGN", "Ref", "Empty", "Missing"});
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"CAMPAIGN", "spring\r\nSMSCRoute=x"},
                                                          {"Empty", ""}}));
}

}  // namespace
}  // namespace msgrelay::routing::http_link
