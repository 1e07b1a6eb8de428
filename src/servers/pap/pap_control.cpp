#include "servers/pap/pap_control.h"

#include <arpa/inet.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <memory>
#include <mutex>

namespace msgrelay::pap {
namespace {

constexpr size_t kMaxPushId = 499;
constexpr size_t kMaxAddressValue = 1023;
// A control document names a push id and a few addresses; anything larger is not one.
constexpr size_t kMaxDocument = 1 << 20;

// libxml2 asks this for every external resource (a DTD's system id, an external entity): the
// gateway never fetches one, from a file or from the network.
xmlParserInputPtr RefuseExternalResource(const char* /*url*/, const char* /*id*/,
                                         xmlParserCtxtPtr /*context*/) {
    return nullptr;
}

void RefuseExternalResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternalResource);
    });
}

// Parse errors go to the debug log's caller, not to standard error.
void IgnoreXmlError(void* /*context*/, xmlErrorPtr /*error*/) {}

bool NameIs(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// The literal text of an attribute: its text children only. An entity reference is left out,
// never expanded, so no declaration can put text (or a file) into a value.
std::string AttributeText(const xmlNode* element, const char* name, size_t max) {
    for (const xmlAttr* attribute = element->properties; attribute != nullptr;
         attribute = attribute->next) {
        if (xmlStrcmp(attribute->name, BAD_CAST name) != 0) {
            continue;
        }
        std::string value;
        for (const xmlNode* child = attribute->children; child != nullptr; child = child->next) {
            if (child->type == XML_TEXT_NODE && child->content != nullptr) {
                value += reinterpret_cast<const char*>(child->content);
            }
        }
        return value.substr(0, max);
    }
    return {};
}

void Walk(const xmlNode* node, ControlDocument& document) {
    for (; node != nullptr; node = node->next) {
        if (NameIs(node, "push-message")) {
            std::string id = AttributeText(node, "push-id", kMaxPushId);
            if (!id.empty()) {
                document.pushId = std::move(id);
            }
        } else if (NameIs(node, "address")) {
            document.addressValues.push_back(
                AttributeText(node, "address-value", kMaxAddressValue));
        }
        if (node->type == XML_ELEMENT_NODE) {
            Walk(node->children, document);
        }
    }
}

struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

size_t FindNoCase(std::string_view text, std::string_view what) {
    for (size_t at = 0; at + what.size() <= text.size(); ++at) {
        if (strncasecmp(text.data() + at, what.data(), what.size()) == 0) {
            return at;
        }
    }
    return std::string_view::npos;
}

}  // namespace

ControlDocument ReadControlDocument(std::string_view xml) {
    ControlDocument document;
    if (xml.empty() || xml.size() > kMaxDocument) {
        return document;
    }
    RefuseExternalResources();
    // No XML_PARSE_NOENT (entities stay references), no XML_PARSE_DTDLOAD / DTDATTR / DTDVALID
    // (the DTD is never read), XML_PARSE_NONET; libxml2's own entity amplification limits stay
    // on (no XML_PARSE_HUGE).
    const std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(),
                                                                             xmlFreeParserCtxt);
    if (!context) {
        return document;
    }
    xmlSetStructuredErrorFunc(nullptr, IgnoreXmlError);
    context->sax->serror = IgnoreXmlError;
    context->sax->error = nullptr;
    context->sax->warning = nullptr;
    const std::unique_ptr<xmlDoc, DocumentFree> doc(xmlCtxtReadMemory(
        context.get(), xml.data(), static_cast<int>(xml.size()), "pap-control.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        return document;
    }
    document.wellFormed = true;
    Walk(xmlDocGetRootElement(doc.get()), document);
    return document;
}

std::string ReduceAddressValue(std::string_view value) {
    if (value.size() >= 8 && strncasecmp(value.data(), "wappush=", 8) == 0) {
        value.remove_prefix(8);
    }
    value = value.substr(0, value.find('@'));
    value = value.substr(0, FindNoCase(value, "/TYPE="));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    return std::string(value);
}

bool IsIpv4Address(std::string_view recipient) {
    if (recipient.empty() || recipient.size() > 15) {
        return false;
    }
    const std::string text(recipient);
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace msgrelay::pap
