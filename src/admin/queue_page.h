// The queue page ("/ADMIN/Q"): the error queue with a "Requeue" form per copy, the first
// messages of the outbound queue with a "Delete" link to a confirmation page whose form does
// the deletion. Every form is a POST carrying the administrator's anti-forgery token
// (form_token.h); a GET only ever shows. Pure rendering: the facts come in, HTML goes out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::admin {

struct QueuePageFacts {
    std::vector<std::string> errorFiles;  // relative to the queue directory
    std::vector<std::string> queued;      // the first ones, relative to the queue directory
    size_t queuedTotal = 0;
};

// The first this many queue files are listed.
constexpr size_t kQueuePageListed = 200;

QueuePageFacts GatherQueuePageFacts(const std::string& queueDirectory);

// The page's content; `notice` (plain text, "" for none) reports the action just taken.
std::string RenderQueuePage(const QueuePageFacts& facts, std::string_view token,
                            std::string_view notice);

// "Delete message X?" with the form that deletes it and a way back.
std::string RenderDeleteConfirmation(std::string_view name, std::string_view token);

}  // namespace msgrelay::admin
