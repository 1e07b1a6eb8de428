#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a bounded time (FUZZ_SECONDS, default 60 each) from a few seed PDUs: the
# reader in its three modes, the lenient parser of messages arriving on SMSC links, and the web
# server's request reader, the UCP and CIMD2 frame cutters, decoders and sessions, the PAP
# request reader, the modem's PDU decoder and answer collector, and the PHP bridge's FastCGI
# record reader.
# Usage: scripts/fuzz.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMSGRELAY_FUZZ=ON -DMSGRELAY_SANITIZE=ON -DMSGRELAY_TESTS=OFF >/dev/null
ninja -C "$build" smpp_reader_fuzz smpp_inbound_fuzz http_request_fuzz ucp_frame_fuzz cimd_frame_fuzz
ninja -C "$build" pap_request_fuzz wbxml_compile_fuzz
ninja -C "$build" modem_pdu_fuzz modem_answer_fuzz fastcgi_reader_fuzz

corpus="$(mktemp -d)"
inbound="$(mktemp -d)"
web="$(mktemp -d)"
ucp="$(mktemp -d)"
cimd="$(mktemp -d)"
pap="$(mktemp -d)"
wbxml="$(mktemp -d)"
mpdu="$(mktemp -d)"
mat="$(mktemp -d)"
fcgi="$(mktemp -d)"
trap 'rm -rf "$corpus" "$inbound" "$web" "$ucp" "$cimd" "$pap" "$wbxml" "$mpdu" "$mat" "$fcgi"' EXIT
seed() { printf "$2" >"$corpus/$1"; }
# Reader seeds: a mode byte, then PDUs as a peer sends them.
# mode 0: enquire_link, then a deliver_sm receipt with message_state and receipted_message_id
seed client '\x00\x00\x00\x00\x10\x00\x00\x00\x15\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x45\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x08\x00\x01\x01\x31\x00\x01\x01\x32\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x0a\x69\x64\x3a\x31\x20\x64\x6c\x76\x72\x64\x3a\x04\x27\x00\x01\x02\x00\x1e\x00\x02\x31\x00'
# mode 1: a submit_sm from a bound client
seed server '\x01\x00\x00\x00\x2a\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x03\x00\x01\x01\x30\x37\x00\x01\x01\x31\x00\x40\x00\x00\x00\x00\x01\x00\x00\x00\x06\x05\x00\x03\x01\x02\x01'
# mode 2: a bind_transceiver
seed login '\x02\x00\x00\x00\x1f\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00\x01\x63\x6c\x69\x65\x6e\x74\x00\x70\x77\x00\x00\x34\x00\x00\x00'

# mode 3: a client link that queues inbound messages; a deliver_sm with a stray octet before
# its TLVs, which an SMSC link takes as it comes
seed queued '\x03\x00\x00\x00\x31\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x09\x00\x01\x01\x31\x00\x00\x01\x32\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x02\x68\x69\x00\x04\x27\x00\x01\x02\x00\x1e\x00\x02\x31\x00'

# Inbound parser seeds: a control byte (route profile, forced command, fixed length), then one
# message PDU as SMSCs send them.
iseed() { printf "$2" >"$inbound/$1"; }
# a receipt with a stray octet, message_state and receipted_message_id "1" (known to the store)
iseed stray '\x00\x00\x00\x00\x31\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x01\x31\x00\x00\x01\x32\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x02\x68\x69\x00\x04\x27\x00\x01\x02\x00\x1e\x00\x02\x31\x00'
# one-octet sar_msg_ref_num with total and sequence, on the packing route
iseed sar '\x05\x00\x00\x00\x34\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01\x01\x31\x00\x00\x01\x32\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x68\x69\x02\x0c\x00\x01\x12\x02\x0e\x00\x01\x02\x02\x0f\x00\x01\x01'
# a two-octet message_state and a text receipt, on the Latin-1 route
iseed state '\x01\x00\x00\x00\x39\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x03\x00\x01\x01\x31\x00\x00\x01\x32\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x10\x69\x64\x3a\x41\x20\x64\x6c\x76\x72\x64\x3a\x30\x30\x31\x20\x78\x04\x27\x00\x02\x00\x02'
# a data_sm cut after destination_addr, with its length fixed up by the control byte
iseed cut '\x30\x00\x00\x00\x00\x00\x00\x01\x03\x00\x00\x00\x00\x00\x00\x00\x04\x00\x01\x01\x31\x00\x00\x01\x32\x00'

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/bin/smpp_reader_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=30 \
    -print_final_stats=1 "$corpus"
"$build/bin/smpp_inbound_fuzz" -max_total_time="$seconds" -max_len=4160 -timeout=30 \
    -print_final_stats=1 "$inbound"

# Web request seeds: a byte setting how many bytes arrive at a time, then what a client sends.
wseed() { printf "$2" >"$web/$1"; }
# two pipelined requests, the second with URL parameters and Basic credentials
wseed pipelined '\x07GET /index.htm HTTP/1.1\r\nHost: h\r\n\r\n\r\nGET /a/../b?PhoneNumber=%%2B44&Text=hi+there HTTP/1.1\r\nAuthorization: Basic YTpi\r\n\r\n'
# a chunked body with an extension
wseed chunked '\x01POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;e=1\r\nhello\r\n0\r\n\r\n'
# a multipart form with a field and a file
wseed multipart '\x10POST /s HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 140\r\n\r\n--B\r\nContent-Disposition: form-data; name="Text"\r\n\r\na&b c\r\n--B\r\nContent-Disposition: form-data; name="F"; filename="d/p.gif"\r\n\r\nGIF\r\n--B--\r\n'
"$build/bin/http_request_fuzz" -max_total_time="$seconds" -max_len=32768 -timeout=30 \
    -print_final_stats=1 "$web"

# UCP seeds: a byte setting how many bytes the cutter takes at a time, then what an SMSC sends.
useed() { printf "$2" >"$ucp/$1"; }
# a submit result, then a delivery notification, with noise between them
useed results '\x05\x0203/00043/R/51/A//0612345678:141214031500/36\x03xx\x0212/00096/O/53/0612345678/1234/////////////141214031500/0/000/141214031612/3//6F6B/////////////4F\x03'
# a UCS-2 message with a concatenation UDH and a login, fed one byte at a time
useed deliver '\x00\x0211/00112/O/52/4412/0612345678/////////////141214031500////4/48/0041043F00E9//////////01060500030A0201020108///70\x03\x0202/00055/O/60/GATEWAY1/6/5/1/736563726574//0100//////1E\x03'
# an alphanumeric originator and a frame with a bad checksum
useed alpha '\x11\x0213/00110/O/53/0612345678/10412614190438AB4D/////////////141214031500/2/108/141214031612/3//////////5039/////28\x03\x0201/00032/O/31/0612345678/0539/F0\x03'
"$build/bin/ucp_frame_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=30 \
    -print_final_stats=1 "$ucp"

# CIMD2 seeds: a byte setting how many bytes the cutter takes at a time, then what an SMSC sends.
cseed() { printf "$2" >"$cimd/$1"; }
# a submit response, then a status report, with noise between them
cseed results '\x05\x0253:001\t021:0612345678\t060:141214031500\t4D\x03xx\x0223:004\t021:0612345678\t023:1234\t060:141214031500\t061:4\t063:141214031612\t33\x03'
# a message in the CIMD text form and a login with a password, fed one byte at a time
cseed deliver '\x00\x0220:002\t021:4412\t023:0612345678\t033:_a"_gd_XXe[x]\t060:141214031500\t\x03\x0201:001\t010:GATEWAY1\t011:secret\tA9\x03'
# a UCS-2 message with a UDH, and a frame with a bad checksum
cseed binary '\x11\x0220:002\t021:4412\t027:Shop\t030:8\t032:0500030a0201\t034:041F0440\t\x03\x0240:004\t3E\x03'
"$build/bin/cimd_frame_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=30 \
    -print_final_stats=1 "$cimd"

# PAP seeds: a byte choosing the Content-Type's boundary form, then the multipart body.
pseed() { printf "$2" >"$pap/$1"; }
# a control document with a DOCTYPE and an address, then an SI with its push headers
pseed push '\x00--B\r\nContent-Type: application/xml\r\n\r\n<?xml version="1.0"?><!DOCTYPE pap [<!ENTITY e "x">]><pap><push-message push-id="p&e;"><address address-value="WAPPUSH=+447700900123/TYPE=PLMN@ppg"/></push-message></pap>\r\n--B\r\nContent-Type: text/vnd.wap.si\r\nContent-Length: 5\r\nX-Wap-Application-ID: 0x04\r\n\r\n<si/>\r\n--B--\r\n'
"$build/bin/pap_request_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=30 \
    -print_final_stats=1 "$pap"

# Push document seeds: a byte of settings, then the XML.
xseed() { printf "$2" >"$wbxml/$1"; }
xseed si '\x05<?xml version="1.0" encoding="ISO-8859-1"?><!DOCTYPE si><si><indication href="http://www.x/" si-id="1" created="1999-04-30T06:40:00Z">Hi &amp; <![CDATA[a]b]]></indication></si>'
xseed prov '\x03<wap-provisioningdoc><characteristic type="APPLICATION"><parm name="APPID" value="w2"/><parm name="NAME" value="w2"/></characteristic><characteristic type="NAPDEF"><parm name="NAPID" value="w2"/></wap-provisioningdoc>'
xseed ota '\x00<CHARACTERISTIC-LIST><CHARACTERISTIC TYPE="ADDRESS"><PARM NAME="BEARER" VALUE="GPRS"/></CHARACTERISTIC></si></CHARACTERISTIC-LIST>'
"$build/bin/wbxml_compile_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=30 \
    -print_final_stats=1 "$wbxml"

# Modem PDU seeds: an options byte (bit 0 alphanumeric lengths in octets, bit 1 no check for a
# report without SMSC), then the PDU's octets.
mseed() { printf "$2" >"$mpdu/$1"; }
# a GSM text with an SMSC field
mseed deliver '\x00\x07\x91\x97\x30\x07\x11\x11\xF1\x00\x0B\x91\x97\x46\x12\x16\x11\xF1\x00\x00\x81\x11\x70\x02\x12\x22\x23\x0D\xC8\x32\x9B\xFD\x66\x81\xEE\x6F\x39\x9B\x1C\x02'
# a concatenated GSM part behind a 6-octet header
mseed concat '\x00\x00\x40\x04\x81\x21\x43\x00\x00\x62\x10\x41\x11\x23\x54\x80\x0F\x05\x00\x03\xAB\x02\x01\x90\x69\x10\x1D\x5D\x96\x97\x01'
# an alphanumeric sender with its length in octets
mseed alpha '\x01\x00\x00\x05\xD0\x41\x36\x1C\x1D\x06\x00\x00\x62\x10\x41\x11\x23\x54\x80\x02\xC8\x34'
# a status report without its SMSC field
mseed report '\x00\x06\x2A\x0C\x91\x44\x77\x00\x09\x10\x32\x62\x10\x41\x11\x23\x54\x80\x62\x10\x41\x11\x23\x55\x80\x21'
# UCS-2 behind a 16-bit reference
mseed ucs2 '\x00\x00\x40\x06\x81\x21\x43\x65\x00\x08\x62\x10\x41\x11\x23\x54\x80\x10\x06\x08\x04\x01\x02\x03\x02\x00\x48\x00\x69\x00\x4A\x00\x4B'
"$build/bin/modem_pdu_fuzz" -max_total_time="$seconds" -max_len=1100 -timeout=30 \
    -print_final_stats=1 "$mpdu"

# Modem answer seeds: a byte with the read size (bits 0-5) and prompt mode (bit 7), then what a
# modem sends: an answer with a PDU +CMT before it and a text-mode +CDS after, a prompt with a
# +CMTI, and "ERROR" whose line end comes late.
aseed() { printf "$2" >"$mat/$1"; }
aseed cmt '\x04\r\n+CMT: ,31\r\n07919730071111F1000B919746121611F10000811170021222230DC8329BFD6681EE6F399B1C02\r\n\r\n+CSQ: 20,99\r\n\r\nOK\r\n\r\n+CDS: 6,42,"+447700900123",145,"26/01/14,11:32:45+08","26/01/14,11:32:55+08",0\r\n'
aseed prompt '\x81\r\n+CMTI: "SM",3\r\n\r\n> '
aseed error '\x00\r\nERROR\r\n'
"$build/bin/modem_answer_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=30 \
    -print_final_stats=1 "$mat"

# FastCGI seeds: a byte of block size, a byte of request id, then what a worker sends.
fseed() { printf "$2" >"$fcgi/$1"; }
# STDOUT with padding, STDERR, END_REQUEST, for request 1
fseed answer '\x03\x01\x01\x06\x00\x01\x00\x05\x03\x00hello\xaa\xaa\xaa\x01\x07\x00\x01\x00\x01\x00\x00e\x01\x03\x00\x01\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
# a record for another request, then one with a bad version
fseed foreign '\x00\x02\x01\x06\x00\x01\x00\x01\x00\x00x\x02\x06\x00\x02\x00\x00\x00\x00'
"$build/bin/fastcgi_reader_fuzz" -max_total_time="$seconds" -max_len=70000 -timeout=30 \
    -print_final_stats=1 "$fcgi"
