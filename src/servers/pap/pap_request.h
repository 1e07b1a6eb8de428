// A push request as a push initiator sends it: a POST whose body is a multipart entity holding
// first the PAP control document, then the content to push with its push headers. ReadPushRequest
// cuts the request into those pieces and reads the content's headers; it is pure over the request
// text and never looks inside the control document (pap_control.h reads that).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::pap {

// The content entity: what goes into the WSP push PDU.
struct PushContent {
    std::string contentType;    // media type and its parameters ("; charset=...", SEC, MAC)
    std::string applicationId;  // X-Wap-Application-ID
    std::string initiatorUri;   // X-Wap-Initiator-URI
    std::string pushFlag;       // Push-flag, decimal digits
    size_t declaredLength = 0;  // Content-length
    std::string body;           // the content's octets, at most up to the closing boundary
};

struct PushRequest {
    std::string control;        // the control document (the control entity after its header lines)
    std::string contentEntity;  // the content entity, header lines included
};

// The request (its method, the value of its Content-Type header, its body) cut at its
// boundaries, or nullopt with the refusal's description in `*error` (the texts below).
std::optional<PushRequest> ReadPushRequest(std::string_view method, std::string_view contentType,
                                           std::string_view body, std::string* error);

// The content entity's push headers and content. nullopt when it has no content type or no
// Content-length above 0 (the push is then refused as invalid content).
std::optional<PushContent> ReadPushContent(std::string_view entity);

// The refusal texts.
inline constexpr std::string_view kMissingContentType =
    "Unsupported or invalid Push Access Protocol (PAP) request - missing content type";
inline constexpr std::string_view kNotMultipart =
    "Unsupported or invalid Push Access Protocol (PAP) request - request is not multipart";
inline constexpr std::string_view kBadBoundary = "Multipart MIME boundary invalid or missing";
inline constexpr std::string_view kNoFirstBoundary = "Invalid MIME boundary";
inline constexpr std::string_view kNoControlClose = "Closing MIME boundary not found";
inline constexpr std::string_view kNoContentPart = "Push MIME content part not found";
inline constexpr std::string_view kNoContentClose =
    "Closing MIME boundary for push content part not found";
inline constexpr std::string_view kNoRecipients = "No valid push recipients";
inline constexpr std::string_view kInvalidContent = "Invalid push content";

}  // namespace msgrelay::pap
