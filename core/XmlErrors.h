#pragma once

#include <string>

struct _xmlError;

namespace lun7 {

// While alive, libxml2 reports its errors here instead of writing them to
// stderr ("I/O error : write error", "encoding error : …"): a clerk never
// sees the terminal, and the caller turns what went wrong into a message of
// its own. The "generic" reports libxml2 prints past every structured
// handler ("xmlParseChunk: encoder error") are dropped: the caller meets the
// same fault through the parser and words it. The handlers libxml2 had
// before are restored on destruction. One guard at a time per thread
// (libxml2's handlers are per thread).
class XmlErrorCapture {
public:
    XmlErrorCapture();
    ~XmlErrorCapture();
    XmlErrorCapture(const XmlErrorCapture&) = delete;
    XmlErrorCapture& operator=(const XmlErrorCapture&) = delete;

    // libxml2's first error text since the guard was made (without its line
    // end); empty when there was none.
    const std::string& firstError() const { return first_; }
    bool any() const { return count_ > 0; }

private:
    static void onError(void* self, ::_xmlError* error);

    void* previousContext_;
    void* previousHandler_;
    void* previousGenericContext_;
    void* previousGenericHandler_;
    std::string first_;
    int count_ = 0;
};

} // namespace lun7
