// Runs the modem PDU codec on request, for the cross-check against an independent PDU
// implementation (tests/peers/pdu_crosscheck.mjs). One request per line on standard input, one
// JSON object per line on standard output, in the same order. Texts travel as hex of their
// UTF-8 bytes.
//
//   submit <recipient> <smsc|-> <dcs hex> <options> <validity|-> <text|hex> <udh 0|1> <hex>
//       -> {"hex":"...","tpdu":N} or {"error":"refused"}
//       ("text": the hex is UTF-8 text to encode; "hex": ready user data octets)
//   decode <pdu hex>
//       -> {"kind":"deliver"|"report"|"other","error":N,"smsc":"...","address":"...",
//           "dcs":N,"pid":N,"udh":"...","data":"...","text":"<utf8 hex>","gsm":B,
//           "scts":"YYYY-MM-DD hh:mm:ss Z","status":N,"reference":N,"concat":"ref/total/seq"}
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "modem/pdu_codec.h"
#include "textcodec/text_codec.h"

namespace {

namespace modem = msgrelay::modem;
namespace codec = msgrelay::textcodec;

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes +=
            static_cast<char>(codec::HexDigitValue(hex[i]) * 16 + codec::HexDigitValue(hex[i + 1]));
    }
    return bytes;
}

// Only hex, digits, '+' and plain text reach the JSON strings, so no escaping is needed
// beyond what the address of an alphanumeric sender could hold.
std::string JsonText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            continue;
        }
        out += c;
    }
    return out;
}

std::string Stamp(const modem::PduTimestamp& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %d", t.FullYear(), t.month,
                  t.day, t.hour, t.minute, t.second, t.zoneQuarters);
    return text;
}

std::string Submit(std::istringstream& in) {
    std::string recipient, smsc, dcs, options, validity, mode, udh, hex;
    in >> recipient >> smsc >> dcs >> options >> validity >> mode >> udh >> hex;
    modem::SubmitRequest request;
    request.recipient = recipient;
    request.smsc = smsc == "-" ? "" : smsc;
    request.dcs = static_cast<uint8_t>(std::stoul(dcs, nullptr, 16));
    request.options = static_cast<unsigned>(std::stoul(options));
    request.validity = validity == "-" ? "" : validity;
    request.userDataIsText = mode == "text";
    request.udhPresent = udh == "1";
    request.userData = request.userDataIsText ? FromHex(hex) : hex;
    const std::optional<modem::SubmitPdu> pdu = modem::BuildSubmitPdu(request, 0);
    if (!pdu) {
        return R"({"error":"refused"})";
    }
    return R"({"hex":")" + pdu->hex + R"(","tpdu":)" + std::to_string(pdu->tpduLength) + "}";
}

std::string Decode(const std::string& hex) {
    modem::DecodeError error = modem::DecodeError::kNone;
    const modem::DecodedPdu pdu = modem::DecodePdu(hex, {}, &error);
    const char* kind = pdu.kind == modem::PduKind::kDeliver        ? "deliver"
                       : pdu.kind == modem::PduKind::kStatusReport ? "report"
                                                                   : "other";
    modem::ConcatInfo concat;
    std::string concatText;
    if (modem::ParseConcatUdh(pdu.udhHex, &concat)) {
        concatText = std::to_string(concat.reference) + "/" + std::to_string(concat.total) + "/" +
                     std::to_string(concat.sequence);
    }
    std::string json = R"({"kind":")" + std::string(kind) + R"(","error":)" +
                       std::to_string(static_cast<int>(error));
    json += R"(,"smsc":")" + JsonText(pdu.smsc) + R"(","address":")" + JsonText(pdu.address);
    json += R"(","dcs":)" + std::to_string(pdu.dcs) + R"(,"pid":)" + std::to_string(pdu.pid);
    json += R"(,"udh":")" + pdu.udhHex + R"(","data":")" + pdu.dataHex + R"(","text":")" +
            codec::OctetsToHex(pdu.text) + R"(","gsm":)" + (pdu.gsmText ? "true" : "false");
    json += R"(,"scts":")" + Stamp(pdu.scts) + R"(","discharge":")" + Stamp(pdu.discharge);
    json += R"(","status":)" + std::to_string(pdu.status) + R"(,"reference":)" +
            std::to_string(pdu.messageReference) + R"(,"concat":")" + concatText + R"("})";
    return json;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "submit") {
            std::cout << Submit(in) << '\n';
        } else if (verb == "decode") {
            std::string hex;
            in >> hex;
            std::cout << Decode(hex) << '\n';
        } else {
            std::cout << R"({"error":"unknown request"})" << '\n';
        }
    }
    return 0;
}
