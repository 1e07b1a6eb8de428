// Text conversion throughput: each conversion of the submission and delivery paths, and the
// split into segments, run over a mix of message texts, printed as megabytes of input per second.
//
// The mix holds what the gateway meets: plain GSM text, text with extension characters
// ("[", "]", "€"), Unicode text that goes as UCS-2 (Cyrillic, Chinese, accents), and emoji.
// Each text is a full message of a few hundred bytes, the size the submission path converts.
// Every figure is the best of several rounds of about 0.2 s each.
//
// Usage: textcodec_bench [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "routing/long_message_split.h"
#include "textcodec/text_codec.h"

namespace {

using namespace msgrelay::textcodec;
using Clock = std::chrono::steady_clock;

std::string Repeat(const std::string& text, size_t bytes) {
    std::string out;
    while (out.size() + text.size() <= bytes) {
        out += text;
    }
    return out;
}

struct Mix {
    const char* name;
    std::vector<std::string> texts;  // UTF-8
};

// Keeps the results alive so the conversions are not optimised away.
volatile size_t gSink = 0;

// Runs `convert` over all texts until about 0.2 s have passed; returns MB/s of input, where a
// text counts `unitSize` bytes per element.
template <typename Text, typename Convert>
double Rate(const std::vector<Text>& texts, Convert convert, int rounds) {
    size_t inputBytes = 0;
    for (const Text& text : texts) {
        inputBytes += text.size() * sizeof(typename Text::value_type);
    }
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        size_t bytes = 0;
        size_t sink = 0;
        const Clock::time_point start = Clock::now();
        Clock::duration elapsed{};
        do {
            for (int repeat = 0; repeat < 50; ++repeat) {
                for (const Text& text : texts) {
                    sink += convert(text);
                }
                bytes += inputBytes;
            }
            elapsed = Clock::now() - start;
        } while (elapsed < std::chrono::milliseconds(200));
        gSink = gSink + sink;
        const double seconds = std::chrono::duration<double>(elapsed).count();
        best = std::max(best, static_cast<double>(bytes) / seconds / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }

    const size_t kMessage = 480;  // bytes per text: a three-segment message
    const Mix gsm = {
        "GSM text",
        {Repeat("Your code is 4711. Meet at 10:30, gate B; call +44 20 7946 0000! ", kMessage),
         Repeat("Hallo Jürgen, Grüße aus Köln & Malmö: 5 Äpfel für 3 £. ", kMessage)}};
    const Mix extension = {"extension chars",
                           {Repeat("Price [EUR]: 5€ {net} | 6€ ~gross~ \\ok^ ", kMessage),
                            Repeat("Total: 120€ [paid] ", kMessage)}};
    const Mix ucs2 = {"UCS-2 text",
                      {Repeat("Привет, как дела? Встреча в 10:30. ", kMessage),
                       Repeat("您的验证码是4711，请勿告诉他人。", kMessage),
                       Repeat("Ça coûte 5 € — façade, naïve, señor. ", kMessage)}};
    const Mix emoji = {
        "emoji",
        {Repeat("Happy birthday \xF0\x9F\x8E\x82\xF0\x9F\x8E\x89 see you \xF0\x9F\x98\x80 ",
                kMessage),
         Repeat("\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D\xF0\x9F\x94\xA5", kMessage)}};
    const std::vector<const Mix*> mixes = {&gsm, &extension, &ucs2, &emoji};

    // The converted forms, input of the reverse directions.
    auto septetsOf = [](const Mix& mix) {
        std::vector<std::string> out;
        for (const std::string& text : mix.texts) {
            out.push_back(Utf8ToGsm(text));
        }
        return out;
    };
    auto unitsOf = [](const Mix& mix) {
        std::vector<std::u16string> out;
        for (const std::string& text : mix.texts) {
            out.push_back(Utf8ToUcs2(text));
        }
        return out;
    };

    std::printf("textcodec conversions, MB/s of input (best of %d rounds)\n", rounds);
    std::printf("  %-24s", "conversion");
    for (const Mix* mix : mixes) {
        std::printf(" %16s", mix->name);
    }
    std::printf("\n");

    struct Row {
        const char* name;
        std::function<size_t(const std::string&)> convert;
    };
    const Row rows[] = {
        {"Utf8ToGsm", [](const std::string& t) { return Utf8ToGsm(t).size(); }},
        {"GsmSeptetCount", [](const std::string& t) { return GsmSeptetCount(t); }},
        {"RequiresUnicode", [](const std::string& t) { return size_t{RequiresUnicode(t)}; }},
        {"RequiresUnicode+trip",
         [](const std::string& t) {
             std::string trip;
             return size_t{RequiresUnicode(t, &trip)} + trip.size();
         }},
        {"Utf8ToUcs2", [](const std::string& t) { return Utf8ToUcs2(t).size(); }},
        {"FoldGreekLookalikes",
         [](const std::string& t) {
             std::string copy = t;
             FoldGreekLookalikes(copy);
             return copy.size();
         }},
        {"Utf8ToCodePage 1252",
         [](const std::string& t) { return Utf8ToCodePage(t, 1252).value_or("").size(); }},
        // What the submission path does with a long text: decide the coding, then cut it into
        // segments with their packed data (no files written).
        {"Decide + SplitLongMessage",
         [](const std::string& t) {
             const auto kind = RequiresUnicode(t) ? msgrelay::LongMessageKind::kUnicode
                                                  : msgrelay::LongMessageKind::kGsmText;
             return msgrelay::SplitLongMessage(t, kind, 0, {}, msgrelay::SegmentLayout{})
                 .segments.size();
         }},
    };
    for (const Row& row : rows) {
        std::printf("  %-24s", row.name);
        for (const Mix* mix : mixes) {
            std::printf(" %16.0f", Rate(mix->texts, row.convert, rounds));
        }
        std::printf("\n");
    }

    // Reverse directions: the input is the converted form, so MB/s count septets, hex digits
    // or UTF-16 bytes.
    auto reverseRow = [&](const char* name, auto makeInput, auto convert) {
        std::printf("  %-24s", name);
        for (const Mix* mix : mixes) {
            std::printf(" %16.0f", Rate(makeInput(*mix), convert, rounds));
        }
        std::printf("\n");
    };
    reverseRow("GsmToUtf8 (septets)", septetsOf,
               [](const std::string& s) { return GsmToUtf8(s).size(); });
    reverseRow("PackSeptetsHex (septets)", septetsOf,
               [](const std::string& s) { return PackSeptetsHex(s, 6).size(); });
    reverseRow(
        "UnpackSeptetsHex (hex)",
        [&](const Mix& mix) {
            std::vector<std::string> hex;
            for (const std::string& septets : septetsOf(mix)) {
                hex.push_back(PackSeptetsHex(septets, 6));
            }
            return hex;
        },
        [](const std::string& h) { return UnpackSeptetsHex(h, 6).value_or("").size(); });
    reverseRow("Ucs2ToUtf8 (UTF-16)", unitsOf,
               [](const std::u16string& u) { return Ucs2ToUtf8(u).size(); });
    return 0;
}
