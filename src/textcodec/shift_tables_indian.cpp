// The national language tables of the Indian languages (3GPP TS 23.038 annex A): Bengali,
// Gujarati, Hindi, Kannada, Malayalam, Oriya, Punjabi, Tamil, Telugu and Urdu.
//
// The locking shift tables of the Brahmic scripts share one layout: each script's letters sit
// in the order of its Unicode block, with space, line feed, carriage return, the digits and a
// little punctuation where the default alphabet has them, and the Latin small letters at
// 0x61..0x7A. The single shift tables share the punctuation, the Latin capitals and the
// characters of the default extension table; each adds its script's digits and signs.
#include "textcodec/shift_tables.h"

namespace msgrelay::textcodec::shift {
namespace {

// Bengali national language locking shift table (TS 23.038 A.3.4), Bengali script.
constexpr SeptetTable kBengaliLocking = TableFromUnits(
    u"\u0981\u0982\u0983\u0985\u0986\u0987\u0988\u0989"  // 0x00
    u"\u098A\u098B\n\u098C\uFFFF\r\uFFFF\u098F"          // 0x08
    u"\u0990\uFFFF\uFFFF\u0993\u0994\u0995\u0996\u0997"  // 0x10
    u"\u0998\u0999\u099A\uFFFF\u099B\u099C\u099D\u099E"  // 0x18
    u" !\u099F\u09A0\u09A1\u09A2\u09A3\u09A4"            // 0x20
    u")(\u09A5\u09A6,\u09A7.\u09A8"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\uFFFF\u09AA\u09AB?"                           // 0x38
    u"\u09AC\u09AD\u09AE\u09AF\u09B0\uFFFF\u09B2\uFFFF"  // 0x40
    u"\uFFFF\uFFFF\u09B6\u09B7\u09B8\u09B9\u09BC\u09BD"  // 0x48
    u"\u09BE\u09BF\u09C0\u09C1\u09C2\u09C3\u09C4\uFFFF"  // 0x50
    u"\uFFFF\u09C7\u09C8\uFFFF\uFFFF\u09CB\u09CC\u09CD"  // 0x58
    u"\u09CEabcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u09D7\u09DC\u09DD\u09F0\u09F1");               // 0x78

// Bengali national language single shift table (TS 23.038 A.2.4).
constexpr SeptetTable kBengaliSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\u09E6\u09E7\uFFFF\u09E8\u09E9\u09EA\u09EB"         // 0x18
    u"\u09EC\u09ED\u09EE\u09EF\u09DF\u09E0\u09E1\u09E2"    // 0x20
    u"{}\u09E3\u09F2\u09F3\u09F4\u09F5\\"                  // 0x28
    u"\u09F6\u09F7\u09F8\u09F9\u09FA\uFFFF\uFFFF\uFFFF"    // 0x30
    u"\uFFFF\uFFFF\uFFFF\uFFFF[~]\uFFFF"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// Gujarati national language locking shift table (TS 23.038 A.3.5), Gujarati script.
constexpr SeptetTable kGujaratiLocking = TableFromUnits(
    u"\u0A81\u0A82\u0A83\u0A85\u0A86\u0A87\u0A88\u0A89"  // 0x00
    u"\u0A8A\u0A8B\n\u0A8C\u0A8D\r\uFFFF\u0A8F"          // 0x08
    u"\u0A90\u0A91\uFFFF\u0A93\u0A94\u0A95\u0A96\u0A97"  // 0x10
    u"\u0A98\u0A99\u0A9A\uFFFF\u0A9B\u0A9C\u0A9D\u0A9E"  // 0x18
    u" !\u0A9F\u0AA0\u0AA1\u0AA2\u0AA3\u0AA4"            // 0x20
    u")(\u0AA5\u0AA6,\u0AA7.\u0AA8"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\uFFFF\u0AAA\u0AAB?"                           // 0x38
    u"\u0AAC\u0AAD\u0AAE\u0AAF\u0AB0\uFFFF\u0AB2\u0AB3"  // 0x40
    u"\uFFFF\u0AB5\u0AB6\u0AB7\u0AB8\u0AB9\u0ABC\u0ABD"  // 0x48
    u"\u0ABE\u0ABF\u0AC0\u0AC1\u0AC2\u0AC3\u0AC4\u0AC5"  // 0x50
    u"\uFFFF\u0AC7\u0AC8\u0AC9\uFFFF\u0ACB\u0ACC\u0ACD"  // 0x58
    u"\u0AD0abcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u0AE0\u0AE1\u0AE2\u0AE3\u0AF1");               // 0x78

// Gujarati national language single shift table (TS 23.038 A.2.5).
constexpr SeptetTable kGujaratiSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\u0964\u0965\uFFFF\u0AE6\u0AE7\u0AE8\u0AE9"         // 0x18
    u"\u0AEA\u0AEB\u0AEC\u0AED\u0AEE\u0AEF\uFFFF\uFFFF"    // 0x20
    u"{}\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\\"                  // 0x28
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x30
    u"\uFFFF\uFFFF\uFFFF\uFFFF[~]\uFFFF"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// Hindi national language locking shift table (TS 23.038 A.3.6), Devanagari.
constexpr SeptetTable kHindiLocking = TableFromUnits(
    u"\u0901\u0902\u0903\u0905\u0906\u0907\u0908\u0909"  // 0x00
    u"\u090A\u090B\n\u090C\u090D\r\u090E\u090F"          // 0x08
    u"\u0910\u0911\u0912\u0913\u0914\u0915\u0916\u0917"  // 0x10
    u"\u0918\u0919\u091A\uFFFF\u091B\u091C\u091D\u091E"  // 0x18
    u" !\u091F\u0920\u0921\u0922\u0923\u0924"            // 0x20
    u")(\u0925\u0926,\u0927.\u0928"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\u0929\u092A\u092B?"                           // 0x38
    u"\u092C\u092D\u092E\u092F\u0930\u0931\u0932\u0933"  // 0x40
    u"\u0934\u0935\u0936\u0937\u0938\u0939\u093C\u093D"  // 0x48
    u"\u093E\u093F\u0940\u0941\u0942\u0943\u0944\u0945"  // 0x50
    u"\u0946\u0947\u0948\u0949\u094A\u094B\u094C\u094D"  // 0x58
    u"\u0950abcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u0972\u097B\u097C\u097E\u097F");               // 0x78

// Hindi national language single shift table (TS 23.038 A.2.6).
constexpr SeptetTable kHindiSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\u0964\u0965\uFFFF\u0966\u0967\u0968\u0969"         // 0x18
    u"\u096A\u096B\u096C\u096D\u096E\u096F\u0951\u0952"    // 0x20
    u"{}\u0953\u0954\u0958\u0959\u095A\\"                  // 0x28
    u"\u095B\u095C\u095D\u095E\u095F\u0960\u0961\u0962"    // 0x30
    u"\u0963\u0970\u0971\uFFFF[~]\uFFFF"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// Kannada national language locking shift table (TS 23.038 A.3.7), Kannada script.
constexpr SeptetTable kKannadaLocking = TableFromUnits(
    u"\uFFFF\u0C82\u0C83\u0C85\u0C86\u0C87\u0C88\u0C89"  // 0x00
    u"\u0C8A\u0C8B\n\u0C8C\uFFFF\r\u0C8E\u0C8F"          // 0x08
    u"\u0C90\uFFFF\u0C92\u0C93\u0C94\u0C95\u0C96\u0C97"  // 0x10
    u"\u0C98\u0C99\u0C9A\uFFFF\u0C9B\u0C9C\u0C9D\u0C9E"  // 0x18
    u" !\u0C9F\u0CA0\u0CA1\u0CA2\u0CA3\u0CA4"            // 0x20
    u")(\u0CA5\u0CA6,\u0CA7.\u0CA8"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\uFFFF\u0CAA\u0CAB?"                           // 0x38
    u"\u0CAC\u0CAD\u0CAE\u0CAF\u0CB0\u0CB1\u0CB2\u0CB3"  // 0x40
    u"\uFFFF\u0CB5\u0CB6\u0CB7\u0CB8\u0CB9\u0CBC\u0CBD"  // 0x48
    u"\u0CBE\u0CBF\u0CC0\u0CC1\u0CC2\u0CC3\u0CC4\uFFFF"  // 0x50
    u"\u0CC6\u0CC7\u0CC8\uFFFF\u0CCA\u0CCB\u0CCC\u0CCD"  // 0x58
    u"\u0CD5abcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u0CD6\u0CE0\u0CE1\u0CE2\u0CE3");               // 0x78

// Kannada national language single shift table (TS 23.038 A.2.7).
constexpr SeptetTable kKannadaSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\u0964\u0965\uFFFF\u0CE6\u0CE7\u0CE8\u0CE9"         // 0x18
    u"\u0CEA\u0CEB\u0CEC\u0CED\u0CEE\u0CEF\u0CDE\u0CF1"    // 0x20
    u"{}\u0CF2\uFFFF\uFFFF\uFFFF\uFFFF\\"                  // 0x28
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x30
    u"\uFFFF\uFFFF\uFFFF\uFFFF[~]\uFFFF"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// Malayalam national language locking shift table (TS 23.038 A.3.8), Malayalam script.
constexpr SeptetTable kMalayalamLocking = TableFromUnits(
    u"\uFFFF\u0D02\u0D03\u0D05\u0D06\u0D07\u0D08\u0D09"  // 0x00
    u"\u0D0A\u0D0B\n\u0D0C\uFFFF\r\u0D0E\u0D0F"          // 0x08
    u"\u0D10\uFFFF\u0D12\u0D13\u0D14\u0D15\u0D16\u0D17"  // 0x10
    u"\u0D18\u0D19\u0D1A\uFFFF\u0D1B\u0D1C\u0D1D\u0D1E"  // 0x18
    u" !\u0D1F\u0D20\u0D21\u0D22\u0D23\u0D24"            // 0x20
    u")(\u0D25\u0D26,\u0D27.\u0D28"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\uFFFF\u0D2A\u0D2B?"                           // 0x38
    u"\u0D2C\u0D2D\u0D2E\u0D2F\u0D30\u0D31\u0D32\u0D33"  // 0x40
    u"\u0D34\u0D35\u0D36\u0D37\u0D38\u0D39\uFFFF\u0D3D"  // 0x48
    u"\u0D3E\u0D3F\u0D40\u0D41\u0D42\u0D43\u0D44\uFFFF"  // 0x50
    u"\u0D46\u0D47\u0D48\uFFFF\u0D4A\u0D4B\u0D4C\u0D4D"  // 0x58
    u"\u0D57abcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u0D60\u0D61\u0D62\u0D63\u0D79");               // 0x78

// Malayalam national language single shift table (TS 23.038 A.2.8).
constexpr SeptetTable kMalayalamSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\u0964\u0965\uFFFF\u0D66\u0D67\u0D68\u0D69"         // 0x18
    u"\u0D6A\u0D6B\u0D6C\u0D6D\u0D6E\u0D6F\u0D70\u0D71"    // 0x20
    u"{}\u0D72\u0D73\u0D74\u0D75\u0D7A\\"                  // 0x28
    u"\u0D7B\u0D7C\u0D7D\u0D7E\u0D7F\uFFFF\uFFFF\uFFFF"    // 0x30
    u"\uFFFF\uFFFF\uFFFF\uFFFF[~]\uFFFF"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// Oriya national language locking shift table (TS 23.038 A.3.9), Oriya script.
constexpr SeptetTable kOriyaLocking = TableFromUnits(
    u"\u0B01\u0B02\u0B03\u0B05\u0B06\u0B07\u0B08\u0B09"  // 0x00
    u"\u0B0A\u0B0B\n\u0B0C\uFFFF\r\uFFFF\u0B0F"          // 0x08
    u"\u0B10\uFFFF\uFFFF\u0B13\u0B14\u0B15\u0B16\u0B17"  // 0x10
    u"\u0B18\u0B19\u0B1A\uFFFF\u0B1B\u0B1C\u0B1D\u0B1E"  // 0x18
    u" !\u0B1F\u0B20\u0B21\u0B22\u0B23\u0B24"            // 0x20
    u")(\u0B25\u0B26,\u0B27.\u0B28"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\uFFFF\u0B2A\u0B2B?"                           // 0x38
    u"\u0B2C\u0B2D\u0B2E\u0B2F\u0B30\uFFFF\u0B32\u0B33"  // 0x40
    u"\uFFFF\u0B35\u0B36\u0B37\u0B38\u0B39\u0B3C\u0B3D"  // 0x48
    u"\u0B3E\u0B3F\u0B40\u0B41\u0B42\u0B43\u0B44\uFFFF"  // 0x50
    u"\uFFFF\u0B47\u0B48\uFFFF\uFFFF\u0B4B\u0B4C\u0B4D"  // 0x58
    u"\u0B56abcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u0B57\u0B60\u0B61\u0B62\u0B63");               // 0x78

// Oriya national language single shift table (TS 23.038 A.2.9).
constexpr SeptetTable kOriyaSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\u0964\u0965\uFFFF\u0B66\u0B67\u0B68\u0B69"         // 0x18
    u"\u0B6A\u0B6B\u0B6C\u0B6D\u0B6E\u0B6F\u0B5C\u0B5D"    // 0x20
    u"{}\u0B5F\u0B70\u0B71\uFFFF\uFFFF\\"                  // 0x28
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x30
    u"\uFFFF\uFFFF\uFFFF\uFFFF[~]\uFFFF"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// Punjabi national language locking shift table (TS 23.038 A.3.10), Gurmukhi.
// 0x7F is left unassigned: a text that would need it goes out as UCS-2 rather than risk a
// wrong character on the handset.
constexpr SeptetTable kPunjabiLocking = TableFromUnits(
    u"\u0A01\u0A02\u0A03\u0A05\u0A06\u0A07\u0A08\u0A09"  // 0x00
    u"\u0A0A\uFFFF\n\uFFFF\uFFFF\r\uFFFF\u0A0F"          // 0x08
    u"\u0A10\uFFFF\uFFFF\u0A13\u0A14\u0A15\u0A16\u0A17"  // 0x10
    u"\u0A18\u0A19\u0A1A\uFFFF\u0A1B\u0A1C\u0A1D\u0A1E"  // 0x18
    u" !\u0A1F\u0A20\u0A21\u0A22\u0A23\u0A24"            // 0x20
    u")(\u0A25\u0A26,\u0A27.\u0A28"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\uFFFF\u0A2A\u0A2B?"                           // 0x38
    u"\u0A2C\u0A2D\u0A2E\u0A2F\u0A30\uFFFF\u0A32\u0A33"  // 0x40
    u"\uFFFF\u0A35\u0A36\uFFFF\u0A38\u0A39\u0A3C\uFFFF"  // 0x48
    u"\u0A3E\u0A3F\u0A40\u0A41\u0A42\uFFFF\uFFFF\uFFFF"  // 0x50
    u"\uFFFF\u0A47\u0A48\uFFFF\uFFFF\u0A4B\u0A4C\u0A4D"  // 0x58
    u"\u0A70abcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u0A71\u0A72\u0A73\u0A74\uFFFF");               // 0x78

// Punjabi national language single shift table (TS 23.038 A.2.10).
constexpr SeptetTable kPunjabiSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\u0964\u0965\uFFFF\u0A66\u0A67\u0A68\u0A69"         // 0x18
    u"\u0A6A\u0A6B\u0A6C\u0A6D\u0A6E\u0A6F\u0A59\u0A5A"    // 0x20
    u"{}\u0A5B\u0A5C\u0A5E\u0A75\uFFFF\\"                  // 0x28
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x30
    u"\uFFFF\uFFFF\uFFFF\uFFFF[~]\uFFFF"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// Tamil national language locking shift table (TS 23.038 A.3.11), Tamil script.
constexpr SeptetTable kTamilLocking = TableFromUnits(
    u"\uFFFF\u0B82\u0B83\u0B85\u0B86\u0B87\u0B88\u0B89"  // 0x00
    u"\u0B8A\uFFFF\n\uFFFF\uFFFF\r\u0B8E\u0B8F"          // 0x08
    u"\u0B90\uFFFF\u0B92\u0B93\u0B94\u0B95\uFFFF\uFFFF"  // 0x10
    u"\uFFFF\u0B99\u0B9A\uFFFF\uFFFF\u0B9C\uFFFF\u0B9E"  // 0x18
    u" !\u0B9F\uFFFF\uFFFF\uFFFF\u0BA3\u0BA4"            // 0x20
    u")(\uFFFF\uFFFF,\uFFFF.\u0BA8"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\u0BA9\u0BAA\uFFFF?"                           // 0x38
    u"\uFFFF\uFFFF\u0BAE\u0BAF\u0BB0\u0BB1\u0BB2\u0BB3"  // 0x40
    u"\u0BB4\u0BB5\u0BB6\u0BB7\u0BB8\u0BB9\uFFFF\uFFFF"  // 0x48
    u"\u0BBE\u0BBF\u0BC0\u0BC1\u0BC2\uFFFF\uFFFF\uFFFF"  // 0x50
    u"\u0BC6\u0BC7\u0BC8\uFFFF\u0BCA\u0BCB\u0BCC\u0BCD"  // 0x58
    u"\u0BD0abcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u0BD7\u0BF0\u0BF1\u0BF2\u0BF9");               // 0x78

// Tamil national language single shift table (TS 23.038 A.2.11).
constexpr SeptetTable kTamilSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\u0964\u0965\uFFFF\u0BE6\u0BE7\u0BE8\u0BE9"         // 0x18
    u"\u0BEA\u0BEB\u0BEC\u0BED\u0BEE\u0BEF\u0BF3\u0BF4"    // 0x20
    u"{}\u0BF5\u0BF6\u0BF7\u0BF8\u0BFA\\"                  // 0x28
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x30
    u"\uFFFF\uFFFF\uFFFF\uFFFF[~]\uFFFF"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// Telugu national language locking shift table (TS 23.038 A.3.12), Telugu script.
constexpr SeptetTable kTeluguLocking = TableFromUnits(
    u"\u0C01\u0C02\u0C03\u0C05\u0C06\u0C07\u0C08\u0C09"  // 0x00
    u"\u0C0A\u0C0B\n\u0C0C\uFFFF\r\u0C0E\u0C0F"          // 0x08
    u"\u0C10\uFFFF\u0C12\u0C13\u0C14\u0C15\u0C16\u0C17"  // 0x10
    u"\u0C18\u0C19\u0C1A\uFFFF\u0C1B\u0C1C\u0C1D\u0C1E"  // 0x18
    u" !\u0C1F\u0C20\u0C21\u0C22\u0C23\u0C24"            // 0x20
    u")(\u0C25\u0C26,\u0C27.\u0C28"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\uFFFF\u0C2A\u0C2B?"                           // 0x38
    u"\u0C2C\u0C2D\u0C2E\u0C2F\u0C30\u0C31\u0C32\u0C33"  // 0x40
    u"\uFFFF\u0C35\u0C36\u0C37\u0C38\u0C39\uFFFF\u0C3D"  // 0x48
    u"\u0C3E\u0C3F\u0C40\u0C41\u0C42\u0C43\u0C44\uFFFF"  // 0x50
    u"\u0C46\u0C47\u0C48\uFFFF\u0C4A\u0C4B\u0C4C\u0C4D"  // 0x58
    u"\u0C55abcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u0C56\u0C60\u0C61\u0C62\u0C63");               // 0x78

// Telugu national language single shift table (TS 23.038 A.2.12).
constexpr SeptetTable kTeluguSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\uFFFF\uFFFF\uFFFF\u0C66\u0C67\u0C68\u0C69"         // 0x18
    u"\u0C6A\u0C6B\u0C6C\u0C6D\u0C6E\u0C6F\u0C58\u0C59"    // 0x20
    u"{}\u0C78\u0C79\u0C7A\u0C7B\u0C7C\\"                  // 0x28
    u"\u0C7D\u0C7E\u0C7F\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x30
    u"\uFFFF\uFFFF\uFFFF\uFFFF[~]\uFFFF"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// Urdu national language locking shift table (TS 23.038 A.3.13), Arabic script.
constexpr SeptetTable kUrduLocking = TableFromUnits(
    u"\u0627\u0622\u0628\u067B\u0680\u067E\u06A6\u062A"  // 0x00
    u"\u06C2\u067F\n\u0679\u067D\r\u067A\u067C"          // 0x08
    u"\u062B\u062C\u0681\u0684\u0683\u0685\u0686\u0687"  // 0x10
    u"\u062D\u062E\u062F\uFFFF\u068C\u0688\u0689\u068A"  // 0x18
    u" !\u068F\u068D\u0630\u0631\u0691\u0693"            // 0x20
    u")(\u0699\u0632,\u0696.\u0698"                      // 0x28
    u"01234567"                                          // 0x30
    u"89:;\u069A\u0633\u0634?"                           // 0x38
    u"\u0635\u0636\u0637\u0638\u0639\u0641\u0642\u06A9"  // 0x40
    u"\u06AA\u06AB\u06AF\u06B3\u06B1\u0644\u0645\u0646"  // 0x48
    u"\u06BA\u06BB\u06BC\u0648\u06C4\u06D5\u06C1\u06BE"  // 0x50
    u"\u0621\u06CC\u06D0\u06D2\u064D\u0650\u064F\u0657"  // 0x58
    u"\u0654abcdefg"                                     // 0x60
    u"hijklmno"                                          // 0x68
    u"pqrstuvw"                                          // 0x70
    u"xyz\u0655\u0651\u0653\u0656\u0670");               // 0x78

// Urdu national language single shift table (TS 23.038 A.2.13).
constexpr SeptetTable kUrduSingleShift = TableFromUnits(
    u"@\u00A3$\u00A5\u00BF\"\u00A4%"                       // 0x00
    u"&'\f*+\uFFFF-/"                                      // 0x08
    u"<=>\u00A1^\u00A1_#"                                  // 0x10
    u"*\u0600\u0601\uFFFF\u06F0\u06F1\u06F2\u06F3"         // 0x18
    u"\u06F4\u06F5\u06F6\u06F7\u06F8\u06F9\u060C\u060D"    // 0x20
    u"{}\u060E\u060F\u0610\u0611\u0612\\"                  // 0x28
    u"\u0613\u0614\u061B\u061F\u0640\u0652\u0658\u066B"    // 0x30
    u"\u066C\u0672\u0673\u06CD[~]\u06D4"                   // 0x38
    u"|ABCDEFG"                                            // 0x40
    u"HIJKLMNO"                                            // 0x48
    u"PQRSTUVW"                                            // 0x50
    u"XYZ\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"                   // 0x58
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\u20AC\uFFFF\uFFFF"    // 0x60
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x68
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"    // 0x70
    u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF");  // 0x78

// A language's two tables with their indexes, built at compile time.
struct IndianLanguage {
    NationalLanguage language;
    const SeptetTable* lockingTable;
    const SeptetTable* singleShiftTable;
    SeptetIndex locking;
    SeptetIndex singleShift;
};

consteval IndianLanguage Tables(NationalLanguage language, const SeptetTable& locking,
                                const SeptetTable& singleShift) {
    return {language, &locking, &singleShift, SeptetIndex{locking}, SeptetIndex{singleShift}};
}

constexpr IndianLanguage kIndianLanguages[] = {
    Tables(NationalLanguage::kBengali, kBengaliLocking, kBengaliSingleShift),
    Tables(NationalLanguage::kGujarati, kGujaratiLocking, kGujaratiSingleShift),
    Tables(NationalLanguage::kHindi, kHindiLocking, kHindiSingleShift),
    Tables(NationalLanguage::kKannada, kKannadaLocking, kKannadaSingleShift),
    Tables(NationalLanguage::kMalayalam, kMalayalamLocking, kMalayalamSingleShift),
    Tables(NationalLanguage::kOriya, kOriyaLocking, kOriyaSingleShift),
    Tables(NationalLanguage::kPunjabi, kPunjabiLocking, kPunjabiSingleShift),
    Tables(NationalLanguage::kTamil, kTamilLocking, kTamilSingleShift),
    Tables(NationalLanguage::kTelugu, kTeluguLocking, kTeluguSingleShift),
    Tables(NationalLanguage::kUrdu, kUrduLocking, kUrduSingleShift),
};

consteval bool AllTablesWellFormed() {
    for (const IndianLanguage& tables : kIndianLanguages) {
        const SeptetTable& locking = *tables.lockingTable;
        const SeptetTable& singleShift = *tables.singleShiftTable;
        if (!IsLockingShaped(locking) || singleShift[kEscape] != kUnassigned ||
            !KeepsDefaultExtension(singleShift, kDefaultExtension) ||
            !IndexMatchesTable(tables.locking, locking) ||
            !IndexMatchesTable(tables.singleShift, singleShift)) {
            return false;
        }
    }
    return true;
}
static_assert(AllTablesWellFormed());

}  // namespace

LanguageTables IndianTables(NationalLanguage language) {
    for (const IndianLanguage& tables : kIndianLanguages) {
        if (tables.language == language) {
            return {&tables.locking, &tables.singleShift};
        }
    }
    return {};
}

}  // namespace msgrelay::textcodec::shift
