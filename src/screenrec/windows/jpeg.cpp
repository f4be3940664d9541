// JPEG encoding through the Windows Imaging Component, the system's own codecs.
#include <windows.h>
// windows.h first: these need its types.
#include <objbase.h>
#include <wincodec.h>

#include "screenrec/jpeg.h"

namespace screenrec {

namespace {

template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// Writes one named option of the encoder's frame.
void setOption(IPropertyBag2* options, const wchar_t* name, VARIANT value) {
    PROPBAG2 option{};
    option.pstrName = const_cast<wchar_t*>(name);
    options->Write(1, &option, &value);
}

}  // namespace

JpegEncoder::JpegEncoder() {
    // The codecs are COM objects; the recording's threads use no apartment of their own.
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))))
        handle_ = factory;
}

JpegEncoder::~JpegEncoder() {
    if (handle_) static_cast<IWICImagingFactory*>(handle_)->Release();
}

Result<std::vector<std::uint8_t>> JpegEncoder::encode(const Picture& picture, int quality) {
    if (!handle_) return makeError("no JPEG encoder");
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
        return makeError("not a picture");
    auto* factory = static_cast<IWICImagingFactory*>(handle_);
    const auto failed = [] { return makeError("couldn't encode the picture"); };

    // The encoder takes blue, green, red.
    const UINT stride = static_cast<UINT>(picture.width) * 3;
    std::vector<BYTE> bgr(static_cast<std::size_t>(stride) * static_cast<std::size_t>(picture.height));
    for (std::size_t i = 0, j = 0; i < picture.rgba.size(); i += 4, j += 3) {
        bgr[j] = picture.rgba[i + 2];
        bgr[j + 1] = picture.rgba[i + 1];
        bgr[j + 2] = picture.rgba[i];
    }

    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.out())) ||
        FAILED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.out())) ||
        FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.out(), options.out())))
        return failed();
    VARIANT value{};
    value.vt = VT_R4;
    value.fltVal = static_cast<float>(quality) / 100.0f;
    setOption(options.p, L"ImageQuality", value);
    value = VARIANT{};
    value.vt = VT_UI1;
    value.bVal = WICJpegYCrCbSubsampling420;
    setOption(options.p, L"JpegYCrCbSubsampling", value);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(frame->Initialize(options.p)) ||
        FAILED(frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height))) ||
        FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat24bppBGR ||
        FAILED(frame->WritePixels(static_cast<UINT>(picture.height), stride, static_cast<UINT>(bgr.size()),
                                  bgr.data())) ||
        FAILED(frame->Commit()) || FAILED(encoder->Commit()))
        return failed();

    HGLOBAL memory = nullptr;
    STATSTG stat{};
    if (FAILED(::GetHGlobalFromStream(stream.p, &memory)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return failed();
    const auto* bytes = static_cast<const std::uint8_t*>(::GlobalLock(memory));
    if (!bytes) return failed();
    std::vector<std::uint8_t> jpeg(bytes, bytes + stat.cbSize.QuadPart);
    ::GlobalUnlock(memory);
    return jpeg;
}

}  // namespace screenrec
