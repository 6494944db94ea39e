/*
 * Converts values between the browser's script variants and COM variants, using the browser
 * functions in gBrowser.funcs, which must be filled in first. Towards script, convert handles
 * single values and arrayToScript handles arrays; they call each other, with a depth count that
 * ends the recursion. Strings are copied into browser memory and COM objects are wrapped as script
 * objects. Towards COM, scriptToVariant unwraps such objects again and copies strings into BSTRs,
 * so each side can free its own value.
 */
#include "variant_convert.h"

#include <climits>
#include <cstring>

#include "dispatch_object.h"

namespace {

// Controls may hand back arrays of arrays; deeper ones than this convert to void.
constexpr int kMaxNesting = 16;
constexpr char kNewArrayScript[] = "new Array();";

// Declared ahead because arrayToScript calls it for each element, and it calls arrayToScript for
// arrays.
void convert(NPP npp, QvPluginInstance* owner, const VARIANT& in, NPVariant& out, int depth);

// A one-dimensional array of VARIANTs becomes a script array filled with push, in index order.
void arrayToScript(NPP npp, QvPluginInstance* owner, SAFEARRAY* array, NPVariant& out, int depth) {
  const NPNetscapeFuncs& f = gBrowser.funcs;
  if (array == nullptr || SafeArrayGetDim(array) != 1 || f.getvalue == nullptr ||
      f.evaluate == nullptr || f.invoke == nullptr || f.getstringidentifier == nullptr)
    return;
  LONG lower = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower))) return;
  // Counted from the element count, so that no bound can make the index overflow.
  const ULONG count = array->rgsabound[0].cElements;
  // The last index must fit a LONG: lower bound 2147483647 passes with one element but not with
  // two. The sum is 64-bit so that it can't wrap, and an empty array has no last index to test.
  if (count > 0 && static_cast<LONGLONG>(lower) + count - 1 > LONG_MAX) return;
  NPObject* window = nullptr;
  // The window object arrives with a reference for this function, given back at the end.
  if (f.getvalue(npp, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || window == nullptr) return;
  NPIdentifier push = f.getstringidentifier("push");
  NPString script = {kNewArrayScript, sizeof kNewArrayScript - 1};
  NPVariant result;
  // Void from the start, so releasing it after a failed evaluate frees nothing.
  result.type = NPVariantType_Void;
  if (f.evaluate(npp, window, &script, &result) && result.type == NPVariantType_Object &&
      result.value.objectValue != nullptr) {
    NPObject* scriptArray = result.value.objectValue;
    for (ULONG n = 0; n < count; ++n) {
      LONG i = static_cast<LONG>(lower + static_cast<LONGLONG>(n));
      VARIANT element;
      VariantInit(&element);
      // An element that can't be read is skipped and the later ones move down a place, since push
      // only appends.
      if (FAILED(SafeArrayGetElement(array, &i, &element))) continue;
      NPVariant item;
      // An element without a script form stays void and is still pushed, so it keeps its place as
      // undefined.
      item.type = NPVariantType_Void;
      convert(npp, owner, element, item, depth + 1);
      // SafeArrayGetElement made a copy, which is freed here once converted.
      VariantClear(&element);
      NPVariant ignored;
      ignored.type = NPVariantType_Void;
      if (f.invoke(npp, scriptArray, push, &item, 1, &ignored) && f.releasevariantvalue)
        f.releasevariantvalue(&ignored);
      // The script array keeps its own hold on a pushed value, so the local one is released
      // whether or not push worked.
      if (f.releasevariantvalue) f.releasevariantvalue(&item);
    }
    // The array's reference passes to the caller with this copy, so result must not be released on
    // this path.
    out = result;
  } else if (f.releasevariantvalue != nullptr) {
    f.releasevariantvalue(&result);
  }
  if (f.releaseobject != nullptr) f.releaseobject(window);
}

void convert(NPP npp, QvPluginInstance* owner, const VARIANT& in, NPVariant& out, int depth) {
  // The outer value has depth 0, and each array level or reference adds one. Depth 16 still
  // converts; depth 17 leaves out as it was prepared.
  if (depth > kMaxNesting) return;
  switch (V_VT(&in)) {
    case VT_I2:
      out.type = NPVariantType_Int32;
      out.value.intValue = V_I2(&in);
      return;
    case VT_I4:
      out.type = NPVariantType_Int32;
      out.value.intValue = V_I4(&in);
      return;
    case VT_R4:
      out.type = NPVariantType_Double;
      out.value.doubleValue = V_R4(&in);
      return;
    case VT_R8:
      out.type = NPVariantType_Double;
      out.value.doubleValue = V_R8(&in);
      return;
    case VT_BSTR:
      if (V_BSTR(&in) == nullptr) {
        // The length comes from the BSTR itself, so text with embedded zeros is kept whole.
        out.type = NPVariantType_Null;
      } else if (!makeScriptString(V_BSTR(&in), SysStringLen(V_BSTR(&in)), out)) {
        // makeScriptString left out untouched, so a failed conversion is turned into an empty
        // string here instead of staying void.
        out.type = NPVariantType_String;
        out.value.stringValue = {nullptr, 0};
      }
      return;
    case VT_DISPATCH:
      if (V_DISPATCH(&in) == nullptr) {
        out.type = NPVariantType_Null;
      } else {
        out.type = NPVariantType_Object;
        out.value.objectValue =
            reinterpret_cast<NPObject*>(buildDispatchObject(npp, V_DISPATCH(&in), owner));
      }
      return;
    case VT_BOOL:
      out.type = NPVariantType_Bool;
      // VARIANT_TRUE is -1, so the test is for non-zero and not for 1.
      out.value.boolValue = V_BOOL(&in) != 0;
      return;
    case VT_ARRAY | VT_VARIANT:
      arrayToScript(npp, owner, V_ARRAY(&in), out, depth);
      return;
    case VT_BYREF | VT_VARIANT: {
      if (V_VARIANTREF(&in) == nullptr) return;
      VARIANT copy;
      VariantInit(&copy);
      // Works on a copy of the referenced value, freed after conversion. The step counts as depth,
      // so a chain of references ends too.
      if (SUCCEEDED(VariantCopy(&copy, V_VARIANTREF(&in)))) {
        convert(npp, owner, copy, out, depth + 1);
        VariantClear(&copy);
      }
      return;
    }
    default:
      return;  // empty, null, currency, dates and the rest have no script form here
  }
}

}  // namespace

// Measures first, then allocates and fills. One unit of U+00E9 needs 2 bytes, so 3 are allocated
// and the length is given as 2, without the terminator. The memory comes from the browser because
// its releasevariantvalue will free it.
bool makeScriptString(const wchar_t* text, UINT units, NPVariant& out) noexcept {
  const NPNetscapeFuncs& f = gBrowser.funcs;
  if (f.memalloc == nullptr || units > INT_MAX) return false;
  // WideCharToMultiByte reports failure for a length of zero, so empty text skips it and gets only
  // a terminator.
  int bytes = units == 0 ? 0
                         : WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), nullptr,
                                               0, nullptr, nullptr);
  if (units != 0 && bytes <= 0) return false;
  auto* buffer = static_cast<char*>(f.memalloc(static_cast<uint32_t>(bytes) + 1));
  if (buffer == nullptr) return false;
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), buffer, bytes, nullptr, nullptr);
  buffer[bytes] = '\0';
  out.type = NPVariantType_String;
  out.value.stringValue = {buffer, static_cast<uint32_t>(bytes)};
  return true;
}

void variantToScript(NPP npp, QvPluginInstance* owner, const VARIANT& in, NPVariant& out) noexcept {
  convert(npp, owner, in, out, 0);
}

// Overwrites out without clearing it, so a value still held there would leak.
void scriptToVariant(const NPVariant& in, VARIANT& out) noexcept {
  switch (in.type) {
    case NPVariantType_Void:
      V_VT(&out) = VT_EMPTY;
      return;
    case NPVariantType_Null:
      // Script null becomes a null BSTR, the counterpart of convert, which turns a null BSTR into
      // script null.
      V_VT(&out) = VT_BSTR;
      V_BSTR(&out) = nullptr;
      return;
    case NPVariantType_Bool:
      V_VT(&out) = VT_BOOL;
      V_BOOL(&out) = in.value.boolValue ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case NPVariantType_Int32:
      V_VT(&out) = VT_I4;
      V_I4(&out) = in.value.intValue;
      return;
    case NPVariantType_Double:
      V_VT(&out) = VT_R8;
      V_R8(&out) = in.value.doubleValue;
      return;
    case NPVariantType_String: {
      const NPString& s = in.value.stringValue;
      V_VT(&out) = VT_BSTR;
      V_BSTR(&out) = nullptr;
      // Stays 0 for a null, empty, oversized or unconvertible string, and all of these end at the
      // empty BSTR below.
      int units = 0;
      if (s.UTF8Characters != nullptr && s.UTF8Length > 0 && s.UTF8Length <= INT_MAX)
        units = MultiByteToWideChar(CP_UTF8, 0, s.UTF8Characters, static_cast<int>(s.UTF8Length),
                                    nullptr, 0);
      if (units > 0) {
        // Allocates room for the units plus a terminator that SysAllocStringLen sets itself, so
        // the second conversion writes just the units.
        BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(units));
        if (text != nullptr) {
          MultiByteToWideChar(CP_UTF8, 0, s.UTF8Characters, static_cast<int>(s.UTF8Length), text,
                              units);
          V_BSTR(&out) = text;
          return;
        }
      }
      V_BSTR(&out) = SysAllocString(L"");  // an empty string, never a null one
      return;
    }
    case NPVariantType_Object: {
      V_VT(&out) = VT_DISPATCH;
      V_DISPATCH(&out) = nullptr;
      // Only the plug-in's own wrappers hold an IDispatch to hand back. Another script object
      // gives VT_DISPATCH with a null pointer.
      if (isQvDispatchObject(in.value.objectValue)) {
        IDispatch* dispatch = reinterpret_cast<QvDispatchObject*>(in.value.objectValue)->dispatch;
        // The caller's VariantClear releases the pointer, so out needs a reference apart from the
        // wrapper's.
        if (dispatch != nullptr) dispatch->AddRef();
        V_DISPATCH(&out) = dispatch;
      }
      return;
    }
  }
  V_VT(&out) = VT_EMPTY;  // a value type this browser does not define
}
