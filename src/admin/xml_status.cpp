/*
 * Builds the status XML as one string: RenderXmlStatus walks StatusFacts in a fixed order, and
 * each helper appends one complete element ending in CR LF. The order is one SMSCStatus block per
 * route, then the queue sizes, then ten counter totals, then the SMPP client list when the facts
 * carry one. Element takes its value already escaped, so every caller passing route or client text
 * runs it through XmlEscape first. Numbers and fixed words go in unescaped.
 */
#include "admin/xml_status.h"

#include "admin/xml_text.h"

namespace msgrelay::admin {
namespace {

void Element(std::string& out, std::string_view name, std::string_view escapedValue) {
    out += '<';
    out += name;
    out += '>';
    out += escapedValue;
    out += "</";
    out += name;
    out += ">\r\n";
}

void Number(std::string& out, std::string_view name, uint64_t value) {
    Element(out, name, std::to_string(value));
}

void Counts(std::string& out, const CounterTotals& totals) {
    Number(out, "MessagesToday", totals.today);
    Number(out, "MessagesLast7Days", totals.last7);
    Number(out, "MessagesLast30Days", totals.last30);
}

// A total of the global counters: its three counts, the last without a line end before the
// closing tag.
void Total(std::string& out, std::string_view name, const CounterTotals& totals) {
    out += '<';
    out += name;
    out += ">\r\n";
    Counts(out, totals);
    // Counts always ends with Number's CR LF, so dropping the last two bytes puts the final count
    // and the closing tag on one line, e.g.
    // "<MessagesLast30Days>7</MessagesLast30Days></SMSSent>".
    out.resize(out.size() - 2);
    out += "</";
    out += name;
    out += ">\r\n";
}

}  // namespace

std::string RenderXmlStatus(const StatusFacts& facts) {
    std::string out = "<QorSMSStatus>\r\n";
    for (const RouteFacts& route : facts.routes) {
        out += "<SMSCStatus>\r\n";
        Element(out, "Name", XmlEscape(route.id));
        // RouteName appears only when it adds something; when it is empty or equal to the id, Name
        // already says it.
        if (!route.routeName.empty() && route.routeName != route.id) {
            Element(out, "RouteName", XmlEscape(route.routeName));
        }
        // An empty error text is what makes a route OK; any text gives ERROR, with that text as
        // StatusDetail.
        if (route.error.empty()) {
            Element(out, "Status", "OK");
        } else {
            Element(out, "Status", "ERROR");
            Element(out, "StatusDetail", XmlEscape(route.error));
        }
        Counts(out, route.sent);
        out += "</SMSCStatus>\r\n";
    }
    // MMSC routes are listed by the MMS service; a gateway without it has none.
    Number(out, "SMSOUTQ", facts.outboundQueue);
    Number(out, "SMSINQ", facts.inboundQueue);
    Number(out, "SMSRCPTQ", facts.receiptQueue);
    // MMSOUTQ is always written as 0, so the element is present even with no MMS queue counted
    // here.
    Number(out, "MMSOUTQ", 0);
    const GlobalCounterFacts& c = facts.counters;
    Total(out, "SMSSubmitted", c.smsSubmitted);
    Total(out, "SMSSent", c.smsSent);
    Total(out, "SMSReceived", c.smsReceived);
    Total(out, "SMSFailed", c.smsFailed);
    Total(out, "SMSRetried", c.smsRetried);
    Total(out, "MMSProcessedUser", c.mmsInUser);
    Total(out, "MMSProcessedVASP", c.mmsInVasp);
    Total(out, "MMSSentMMSC", c.mmsSentMmsc);
    Total(out, "MMSSentVASP", c.mmsSentVasp);
    Total(out, "MMSRetrieved", c.mmsRetrieved);
    // When smppClients holds nothing, the whole SMPPClientList is left out; an empty list still
    // gives the block with a count of 0.
    if (facts.smppClients) {
        out += "<SMPPClientList>\r\n";
        Number(out, "ActiveConnectionCount", facts.smppClients->size());
        for (const SmppClientFacts& client : *facts.smppClients) {
            // Each connection is one line, and its three values are escaped like the route texts.
            out += "<ActiveConnection><Name>" + XmlEscape(client.account) +
                   "</Name><ConnectionType>" + XmlEscape(client.connectionType) +
                   "</ConnectionType><IPAddress>" + XmlEscape(client.address) +
                   "</IPAddress></ActiveConnection>\r\n";
        }
        out += "</SMPPClientList>\r\n";
    }
    out += "</QorSMSStatus>\r\n";
    return out;
}

}  // namespace msgrelay::admin
