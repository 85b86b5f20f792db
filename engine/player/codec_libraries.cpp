/*
 * Opens each codec library with dlopen the first time its accessor is called, and binds the
 * entries named in the header's lists. Each accessor keeps its library in a function-local static
 * CodecLibrary. The binder for a list is a lambda generated from that list; it returns the first
 * name dlsym cannot find, and LZO and UCL add their start-up check to it. Any failure makes the
 * accessor return null for the rest of the process, and the constructor prints the reason once.
 */
#include "player/codec_libraries.h"

#include <dlfcn.h>

namespace {

// An opened library with its entries bound, or the reason it cannot be used. The handle is
// closed when the process ends (the record is a function-local static).
template <typename Entries>
class CodecLibrary {
public:
    template <typename Bind>
    CodecLibrary(const char* soname, Bind bind) {
        // RTLD_NOW resolves all of the library's symbols here, so a broken dependency fails at
        // open rather than at a later call. RTLD_LOCAL keeps its symbols out of the lookup of
        // libraries opened later.
        handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* why = dlerror();
            std::fprintf(stderr, "LumiqHalWin32: %s cannot be loaded (%s); content that needs it is not decoded\n",
                         soname, why != nullptr ? why : "no reason given");
            return;
        }
        // On a missing entry the handle stays open and the destructor closes it. usable_ stays
        // false, so a partly bound record is never handed out.
        const char* missing = bind(handle_, &entries_);
        if (missing != nullptr) {
            std::fprintf(stderr, "LumiqHalWin32: %s has no %s; content that needs it is not decoded\n", soname,
                         missing);
            return;
        }
        usable_ = true;
    }
    ~CodecLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    CodecLibrary(const CodecLibrary&) = delete;
    CodecLibrary& operator=(const CodecLibrary&) = delete;

    const Entries* entries() const { return usable_ ? &entries_ : nullptr; }

private:
    void* handle_ = nullptr;
    Entries entries_;
    bool usable_ = false;
};

// Binds every entry of a list; the name of the first one missing, or null.
#define LUMIQ_CODEC_BIND(name)                                                       \
    entries->name = reinterpret_cast<decltype(entries->name)>(dlsym(handle, #name)); \
    if (entries->name == nullptr) return #name;
// Expands to a captureless lambda with one bind step per entry of LIST, which returns at the first
// entry that is missing.
#define LUMIQ_CODEC_BINDER(Entries, LIST)               \
    [](void* handle, Entries* entries) -> const char* { \
        LIST(LUMIQ_CODEC_BIND)                          \
        return nullptr;                                 \
    }

}  // namespace

// The run-time names (sonames) are those of the development packages the engine is built with.
const ZlibEntries* codec_zlib() {
    // The static is built once by the first call, even when threads race for it. Every later call
    // returns the same pointer, null included, without trying dlopen again.
    static const CodecLibrary<ZlibEntries> library("libz.so.1", LUMIQ_CODEC_BINDER(ZlibEntries, LUMIQ_ZLIB_ENTRIES));
    return library.entries();
}

const PngEntries* codec_png() {
    static const CodecLibrary<PngEntries> library("libpng16.so.16", LUMIQ_CODEC_BINDER(PngEntries, LUMIQ_PNG_ENTRIES));
    return library.entries();
}

const JpegEntries* codec_jpeg() {
    static const CodecLibrary<JpegEntries> library("libjpeg.so.62",
                                                   LUMIQ_CODEC_BINDER(JpegEntries, LUMIQ_JPEG_ENTRIES));
    return library.entries();
}

const LzoEntries* codec_lzo() {
    // lzo_init: the library checks that it was built with the type sizes this code uses.
    static const CodecLibrary<LzoEntries> library("liblzo2.so.2", [](void* handle, LzoEntries* entries) -> const char* {
        // The entries are bound before the check because the check is called through the bound
        // __lzo_init_v2.
        LUMIQ_LZO_ENTRIES(LUMIQ_CODEC_BIND)
        const int ready = entries->__lzo_init_v2(
            LZO_VERSION, static_cast<int>(sizeof(short)), static_cast<int>(sizeof(int)), static_cast<int>(sizeof(long)),
            static_cast<int>(sizeof(lzo_uint32_t)), static_cast<int>(sizeof(lzo_uint)),
            static_cast<int>(lzo_sizeof_dict_t), static_cast<int>(sizeof(char*)), static_cast<int>(sizeof(lzo_voidp)),
            static_cast<int>(sizeof(lzo_callback_t)));
        // A failed check is reported like a missing entry, with this text in the message.
        return ready == LZO_E_OK ? nullptr : "working lzo_init";
    });
    return library.entries();
}

const UclEntries* codec_ucl() {
    static const CodecLibrary<UclEntries> library("libucl.so.1", [](void* handle, UclEntries* entries) -> const char* {
        LUMIQ_UCL_ENTRIES(LUMIQ_CODEC_BIND)
        const int ready =
            entries->__ucl_init2(UCL_VERSION, static_cast<int>(sizeof(short)), static_cast<int>(sizeof(int)),
                                 static_cast<int>(sizeof(long)), static_cast<int>(sizeof(ucl_uint32)),
                                 static_cast<int>(sizeof(ucl_uint)), -1, static_cast<int>(sizeof(char*)),
                                 static_cast<int>(sizeof(ucl_voidp)), static_cast<int>(sizeof(ucl_compress_t)));
        // As with LZO, any result other than UCL_E_OK leaves the library unusable.
        return ready == UCL_E_OK ? nullptr : "working ucl_init";
    });
    return library.entries();
}
