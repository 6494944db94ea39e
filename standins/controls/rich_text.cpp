// Stand-in of the service's rich-text control: a text it shows, with no events.
#include <new>
#include <string>

#include "controls.h"
#include "ole_control.h"
#include "pxaddin.h"

namespace standin {
namespace {

class RichText final : public com::DispatchImpl<IPXRichText, kPXAddinLibrary>, public OleControl {
 public:
  RichText() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IPXRichText)
      *out = static_cast<IPXRichText*>(this);
    else if (iid == IID_IOleObject)
      *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
      *out = static_cast<IOleInPlaceObject*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override {
    *value = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override {
    text_.assign(value != nullptr ? value : L"", value != nullptr ? SysStringLen(value) : 0);
    redraw();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Append(BSTR value) override {
    if (value != nullptr) text_.append(value, SysStringLen(value));
    redraw();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Length(LONG* value) override {
    *value = static_cast<LONG>(text_.size());
    return S_OK;
  }

  void paint(HDC dc, const RECT& client) override {
    win::ScopedBrush paper(CreateSolidBrush(RGB(0xff, 0xfb, 0xe8)));
    FillRect(dc, &client, paper.get());
    win::ScopedBrush edge(CreateSolidBrush(RGB(0xc0, 0x30, 0x30)));
    FrameRect(dc, &client, edge.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0x30, 0x30, 0x30));
    RECT area = {client.left + 8, client.top + 8, client.right - 8, client.bottom - 8};
    std::wstring shown = L"Pellix rich text: " + text_;
    DrawTextW(dc, shown.c_str(), -1, &area, DT_LEFT | DT_WORDBREAK);
  }

 private:
  volatile LONG refs_ = 1;
  std::wstring text_;
};

}  // namespace

IUnknown* createRichText() {
  return static_cast<IPXRichText*>(new (std::nothrow) RichText);
}

}  // namespace standin
