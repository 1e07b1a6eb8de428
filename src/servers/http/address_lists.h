// Which peers the web server answers: [IPRestrictions] Allowed1, Allowed2, ... and Blocked1,
// Blocked2, ... (address patterns, read up to the first missing or empty key).
//
// 127.0.0.1 is always allowed; otherwise a peer matching a blocked pattern is refused, and a
// peer is allowed when the allow list is empty or it matches one of its patterns. An open web
// server is how SMS-pumping fraud starts, so while WebAuth is off and the allow list is empty
// (whatever the block list holds), only loopback peers (127.0.0.0/8) are answered: the operator
// opens the server by listing allowed addresses or by turning WebAuth on.
//
// The lists are loaded at start-up and again after SMSGW.INI changed. A load installs a new
// immutable snapshot; a check holds the snapshot it started with, so a reload never frees a
// list under a reader.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::http {

struct AddressLists {
    std::vector<std::string> allowed;
    std::vector<std::string> blocked;
};

// Reads the keys again and installs them when they differ from the lists in use (logging
// "Reload").
void LoadAllowedList();
void LoadBlockedList();

std::shared_ptr<const AddressLists> CurrentAddressLists();

// The decision for `peer` (dotted text) under `lists`, with WebAuth as given.
bool IsPeerAllowed(const AddressLists& lists, std::string_view peer, bool webAuth);

// WebAuth is off and no address is allowed: the server answers loopback peers only.
bool LoopbackOnly(const AddressLists& lists, bool webAuth);

}  // namespace msgrelay::http
