/*
 * While alive, makes this object libxml2's structured error handler and installs a no-op generic
 * handler. The constructor saves the previous handlers and the destructor puts them back. onError
 * counts every report but keeps only the first message, with its trailing line ends removed.
 */
#include "XmlErrors.h"

#include <libxml/xmlerror.h>

namespace lun7 {

namespace {
void dropReport(void*, const char*, ...) {}
} // namespace

XmlErrorCapture::XmlErrorCapture()
    : previousContext_(xmlStructuredErrorContext),
      previousHandler_(reinterpret_cast<void*>(xmlStructuredError)),
      previousGenericContext_(xmlGenericErrorContext),
      previousGenericHandler_(reinterpret_cast<void*>(xmlGenericError)) {
    xmlSetStructuredErrorFunc(this, &XmlErrorCapture::onError);
    xmlSetGenericErrorFunc(nullptr, &dropReport);
}

XmlErrorCapture::~XmlErrorCapture() {
    xmlSetGenericErrorFunc(previousGenericContext_,
                           reinterpret_cast<xmlGenericErrorFunc>(previousGenericHandler_));
    xmlSetStructuredErrorFunc(previousContext_,
                              reinterpret_cast<xmlStructuredErrorFunc>(previousHandler_));
}

void XmlErrorCapture::onError(void* self, xmlErrorPtr error) {
    auto* capture = static_cast<XmlErrorCapture*>(self);
    // The count rises on every call, even one without a message, so any() reports all calls while
    // first_ holds only the first text.
    if (capture->count_++ > 0 || !error || !error->message)
        return;
    std::string text = error->message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    capture->first_ = std::move(text);
}

} // namespace lun7
