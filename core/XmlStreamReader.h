#pragma once

#include <string>

struct _xmlTextReader;
struct _xmlError;

namespace lun7 {

// A document the program takes from outside (the institution file, a branch
// package), read as a stream of elements and texts with libxml2's reader:
// its declared encoding honoured, no network, no entity substitution, no DTD,
// external entities refused, libxml2's own reports kept off stderr. The input
// comes through a callback (which screens the raw bytes first); a subclass
// builds what it reads from open / close / text and words every refusal.
class XmlStreamReader {
public:
    virtual ~XmlStreamReader() = default;

protected:
    // The input callback: up to len bytes into buffer, 0 at the end, -1 on a fault.
    using Input = int (*)(void* context, char* buffer, int len);

    // Reads the whole document; false when libxml2 stopped on a fault (see
    // parseFault). Exceptions of the subclass's handlers pass through;
    // outOfMemory (which throws) is called when no reader can be made.
    bool read(Input input, void* context, const char* url);

    // libxml2's fault after read() returned false, in the user's words, with
    // its line (0 when it has none); an empty text when libxml2 said nothing.
    struct ParseFault {
        long line = 0;
        std::string text;
    };
    ParseFault parseFault() const;

    // The line of the node being read.
    long currentLine() const;
    // An attribute of the element being read, empty and false when absent.
    bool attribute(const char* name, std::string& value) const;

    virtual void open(const std::string& name) = 0;
    virtual void close() = 0;
    virtual void text(const std::string& text) = 0;
    // A document that declares a DTD or refers to an entity (the raw-byte
    // screen stops them before; kept for safety): the subclass throws.
    [[noreturn]] virtual void refuse(long line, const std::string& what) = 0;
    [[noreturn]] virtual void outOfMemory() = 0;

private:
    static void onError(void* self, ::_xmlError* error);
    void step();

    _xmlTextReader* reader_ = nullptr;
    int parseCode_ = 0;
    int parseLine_ = 0;
    std::string parseText_; // libxml2's own words, to tell faults of one code apart
    bool encodingFault_ = false;
};

} // namespace lun7
