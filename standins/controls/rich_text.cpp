// Stand-in of the service's rich-text control: a text it shows, with no events.
#include <new>
#include <string>

#include "com/com_object.h"
#include "controls.h"
#include "ole_control.h"
#include "pxaddin.h"

namespace standin {
namespace {

// Holds one wide string that a caller replaces, extends and reads through IPXRichText, and draws
// it on a tinted, framed background. The methods that change the text end in redraw(), and paint()
// works from the string as it stands at that moment. The calls from OLE arrive through the
// OleControl base, which findInterface exposes next to the dispatch interface.
class RichText : public com::DispatchImpl<IPXRichText, kPXAddinLibrary>, public OleControl {
 public:
  RichText() = default;

  // Besides IUnknown, for com::Object.
  void* findInterface(REFIID iid) noexcept {
    // Each cast picks the base whose vtable fits the IID; with several bases, a plain this could
    // point at the wrong one.
    if (iid == IID_IDispatch || iid == IID_IPXRichText) return static_cast<IPXRichText*>(this);
    if (iid == IID_IOleObject) return static_cast<IOleObject*>(this);
    // IOleInPlaceObject derives from IOleWindow, so one pointer answers for both.
    if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
      return static_cast<IOleInPlaceObject*>(this);
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override {
    *value = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override {
    // A null BSTR is a valid empty string and clears the text.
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
    // Keeps the text 8 pixels inside the frame: a client area of 200 by 100 leaves 8,8 to 192,92.
    RECT area = {client.left + 8, client.top + 8, client.right - 8, client.bottom - 8};
    std::wstring shown = L"Pellix rich text: " + text_;
    DrawTextW(dc, shown.c_str(), -1, &area, DT_LEFT | DT_WORDBREAK);
  }

 private:
  std::wstring text_;
};

}  // namespace

HRESULT createRichText(IUnknown* outer, REFIID iid, void** out) {
  return com::Object<RichText>::create(outer, iid, out);
}

}  // namespace standin
