// Instances in real windows hosting the real (stand-in) controls through COM: activation,
// the scriptable object, value conversions both ways, event forwarding, and references.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>

#include "entry_points.h"
#include "event_sink.h"
#include "plugin_module.h"
#include "pxaddin_ids.h"
#include "test_support.h"

using namespace plugintest;
using namespace browserhost;

namespace {

// Embeds page and rich text instances in a real window and drives them as a browser does, through
// the NPAPI function table and the script object each instance hands out. embed creates an
// instance and normally activates it with setWindow; run and read then use its script object and
// turn the answer into text that shows both kind and content. Events go the other way: the
// control's Fire method raises one, and a Receiver set as eventSink records it and may answer.
// TearDown destroys the instances and expects the module's lock count to be back at zero, so a COM
// object left alive by a test shows up there.
constexpr char kPage[] = "application/x-pellix7-page";
constexpr char kRichText[] = "application/x-pellix7-rte";

class Scripting : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controls have to be registered before the first instance is created, because the plug-in
    // creates them through COM.
    registerControls();
    useStandinBrowser();
    plugin_.useFunctions(NP_GetEntryPoints, NP_Initialize, NP_Shutdown);
    // This fills the function table that the instances and the direct plugin_.table() calls go
    // through.
    ASSERT_EQ(NPERR_NO_ERROR, plugin_.getEntryPoints());
    page_ = createPageWindow(L"plug-in test page", 500, 400);
    ASSERT_NE(nullptr, page_);
  }
  void TearDown() override {
    // The instances go first, while the page window that contains theirs still exists; pump then
    // handles messages still waiting, and the lock count is read last.
    instances_.clear();
    pump();
    DestroyWindow(page_);
    EXPECT_EQ(0, gModule.lockCount()) << "the plug-in's COM objects are all gone";
  }
  // Creates an instance of 400 by 150 pixels on the page and keeps it until TearDown. The vector
  // holds pointers, so a returned reference stays valid when a later embed makes the vector grow.
  // With activate false the instance is created but gets no window call yet.
  Instance& embed(const char* type, bool activate = true) {
    instances_.push_back(std::make_unique<Instance>(plugin_, page_, RECT{10, 10, 410, 160}));
    Instance& instance = *instances_.back();
    EXPECT_EQ(NPERR_NO_ERROR, instance.create(type));
    if (activate) {
      EXPECT_EQ(NPERR_NO_ERROR, instance.setWindow());
    }
    return instance;
  }
  // Calls a method and describes the answer ("false" when the call fails).
  static std::string run(NPObject* object, const char* method, std::vector<NPVariant> args = {}) {
    NPVariant result;
    // A failed call leaves no answer to release; after a successful one the text must be taken
    // before release gives the value back.
    if (!call(object, method, args, &result)) return "false";
    std::string text = describe(result);
    release(result);
    return text;
  }
  static std::string read(NPObject* object, const char* property) {
    NPVariant result;
    if (!get(object, property, &result)) return "false";
    std::string text = describe(result);
    release(result);
    return text;
  }

  // Members are destroyed in reverse order, so plugin_ outlives the instances that were made with
  // it.
  Plugin plugin_;
  HWND page_ = nullptr;
  std::vector<std::unique_ptr<Instance>> instances_;
};

TEST_F(Scripting, ScriptableObjectIsKeptAndRetainedOncePerRequest) {
  Instance& page = embed(kPage);
  NPObject* first = page.scriptable();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2u, first->referenceCount) << "the record's reference and the browser's";
  // A further request returns the same object and adds one reference for the browser, which takes
  // the count from 2 to 3.
  NPObject* second = page.scriptable();
  EXPECT_EQ(first, second);
  EXPECT_EQ(3u, first->referenceCount);

  const char* name = nullptr;
  EXPECT_EQ(NPERR_NO_ERROR, plugin_.table().getvalue(page.npp(), NPPVpluginNameString, &name));
  EXPECT_STREQ("Pellix Plugin", name);
  EXPECT_EQ(NPERR_NO_ERROR,
            plugin_.table().getvalue(page.npp(), NPPVpluginDescriptionString, &name));
  EXPECT_STREQ("Pellix Mozilla Plugin", name);
  // A variable the plug-in does not answer gives a generic error. A missing instance is refused
  // even for the name, which is the same for every instance.
  EXPECT_EQ(NPERR_GENERIC_ERROR, plugin_.table().getvalue(page.npp(), NPPVpluginWindowBool, &name));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR,
            plugin_.table().getvalue(nullptr, NPPVpluginNameString, &name));
}

TEST_F(Scripting, SecondSetWindowDoesNotReactivateAndResizingReachesTheControl) {
  Instance& page = embed(kPage);
  NPObject* object = page.scriptable();
  EXPECT_EQ("int:1", read(object, "ActivateCount"));
  EXPECT_EQ("int:400", read(object, "WindowWidth")) << "placed from the site's client area";

  EXPECT_EQ(NPERR_NO_ERROR, page.setWindow(300, 120));
  // The new size reaches the control through a window message, so the queue has to run before the
  // width is read.
  pump();
  EXPECT_EQ("int:1", read(object, "ActivateCount"));
  EXPECT_EQ("int:300", read(object, "WindowWidth")) << "resized through WM_SIZE";
  NPVariant count;
  ASSERT_TRUE(get(object, "RectsCount", &count));
  // Only a lower bound is checked, as the exact number of placement calls is not part of the
  // contract.
  EXPECT_GE(count.value.intValue, 1);
}

// A MIME type the plug-in does not know makes creation fail, but pdata already points to the
// record, so NPP_Destroy is still needed to free it.
TEST_F(Scripting, DestroyAfterFailedNewFreesTheRecord) {
  instances_.push_back(std::make_unique<Instance>(plugin_, page_, RECT{0, 0, 50, 50}));
  Instance& broken = *instances_.back();
  EXPECT_EQ(NPERR_GENERIC_ERROR, broken.create("application/x-not-ours"));
  EXPECT_NE(nullptr, broken.npp()->pdata) << "the record stays until NPP_Destroy";
  EXPECT_EQ(NPERR_NO_ERROR, broken.destroy());
  EXPECT_EQ(nullptr, broken.npp()->pdata);
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, plugin_.table().destroy(nullptr, nullptr));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, plugin_.table().setwindow(nullptr, nullptr));
  // This NPP is not null but has lost its record, so the answer is the generic error and not the
  // one for an invalid instance.
  EXPECT_EQ(NPERR_GENERIC_ERROR, plugin_.table().setwindow(broken.npp(), nullptr));
}

// eventSink belongs to page instances only. There hasProperty says true although reading fails, so
// script can find the property but not get the receiver back; on rich text the name is unknown for
// reading and writing alike.
TEST_F(Scripting, EventSinkIsWritableButNotReadable) {
  NPObject* page = embed(kPage).scriptable();
  NPObject* text = embed(kRichText).scriptable();
  EXPECT_TRUE(hasProperty(page, "eventSink"));
  EXPECT_EQ("false", read(page, "eventSink"));
  EXPECT_FALSE(hasProperty(text, "eventSink"));
  EXPECT_EQ("false", read(text, "eventSink"));
  Receiver sink = newReceiver();
  EXPECT_FALSE(set(text, "eventSink", objectValue(sink.object)));
  EXPECT_FALSE(set(page, "eventSink", intValue(3))) << "only a script object can receive";
  EXPECT_TRUE(set(page, "eventSink", objectValue(sink.object)));
  releaseObject(sink.object);
}

TEST_F(Scripting, EventsReachTheSinkInDeclarationOrderAndReplacingItMovesThem) {
  NPObject* page = embed(kPage).scriptable();
  Receiver first = newReceiver(), second = newReceiver();
  // Fire takes the event's dispatch id: 2 is Navigate, 3 is DragAndDrop, and 9 matches no event.
  EXPECT_EQ("void", run(page, "Fire", {intValue(2)})) << "no receiver yet: dropped";
  ASSERT_TRUE(set(page, "eventSink", objectValue(first.object)));
  EXPECT_EQ("void", run(page, "Fire", {intValue(2)}));
  EXPECT_EQ("void", run(page, "Fire", {intValue(3)}));
  EXPECT_EQ("void", run(page, "Fire", {intValue(9)})) << "no name: dropped";
  auto calls = first.calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("Navigate", calls[0].method);
  EXPECT_EQ((std::vector<std::string>{"'http://pellix.example/nav'", "int:7"}), calls[0].args);
  EXPECT_EQ("DragAndDrop", calls[1].method);
  // COM passes arguments last to first, so text, x and y in this order show that the forwarding
  // turned them round.
  EXPECT_EQ((std::vector<std::string>{"'dropped'", "int:10", "int:20"}), calls[1].args);

  // A new receiver takes the place of the old one instead of joining it: the first stays at two
  // calls and the second gets one.
  ASSERT_TRUE(set(page, "eventSink", objectValue(second.object)));
  run(page, "Fire", {intValue(2)});
  EXPECT_EQ(2u, first.calls().size());
  EXPECT_EQ(1u, second.calls().size());
  releaseObject(first.object);
  releaseObject(second.object);
}

// Where an event has a by-reference argument, as GetURL does, the script's return value is written
// back into it; DragOver has no arguments, so its answer travels as the call's result. In both
// cases Fire returns what the script answered.
TEST_F(Scripting, EventAnswersGoToTheByReferenceArgumentOrTheResult) {
  NPObject* page = embed(kPage).scriptable();
  Receiver sink = newReceiver();
  std::string url = "http://answer.example/", over = "copy", prefix = "https://chat.";
  sink.answer("GetURL", stringValue(url));
  sink.answer("DragOver", stringValue(over));
  sink.answer("GetSvrPrefixForFacility", stringValue(prefix));
  ASSERT_TRUE(set(page, "eventSink", objectValue(sink.object)));
  EXPECT_EQ("'http://answer.example/'", run(page, "Fire", {intValue(1)}));
  EXPECT_EQ("'copy'", run(page, "Fire", {intValue(4)})) << "no arguments: the result";
  EXPECT_EQ("'https://chat.'", run(page, "Fire", {intValue(5)}));
  auto calls = sink.calls();
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ((std::vector<std::string>{"'http://pellix.example/page'", "'in'"}), calls[0].args)
      << "a by-reference argument arrives as the value it refers to";
  EXPECT_TRUE(calls[1].args.empty());
  releaseObject(sink.object);
}

TEST_F(Scripting, ControlResultsConvertToScriptValues) {
  NPObject* page = embed(kPage).scriptable();
  // GetStrings takes a lower bound and a count: (1, 2) and (0, 2) give the same two items, so the
  // bound does not shift the script array, and (-3, 0) gives an empty one. Dates, currencies and
  // matrices become void while the call still succeeds. A failing or unknown method makes the call
  // itself fail.
  struct Case {
    const char* method;
    std::vector<NPVariant> args;
    const char* expected;
  } cases[] = {
      {"GetShort", {}, "int:-5"},
      {"GetFloat", {}, "double:1.5"},
      {"GetDate", {}, "void"},
      {"GetCurrency", {}, "void"},
      {"GetStrings", {intValue(1), intValue(2)}, "['item0', 'item1']"},
      {"GetStrings", {intValue(0), intValue(2)}, "['item0', 'item1']"},
      {"GetStrings", {intValue(-3), intValue(0)}, "[]"},
      {"GetMixed", {}, "['a', int:5, object]"},
      {"GetNested", {intValue(2)}, "['level2', ['level1', ['level0', void]]]"},
      {"GetMatrix", {}, "void"},
      {"Echo", {boolValue(true)}, "true"},
      {"Echo", {intValue(-7)}, "int:-7"},
      {"Echo", {doubleValue(2.25)}, "double:2.25"},
      {"Echo", {nullValue()}, "null"},
      {"Echo", {voidValue()}, "void"},
      {"Fail", {}, "false"},
      {"NoSuchMethod", {}, "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, run(page, c.method, c.args)) << c.method;
}

TEST_F(Scripting, ScriptValuesConvertToComValues) {
  NPObject* page = embed(kPage).scriptable();
  Receiver receiver = newReceiver();
  NPObject* plain = newPlainObject();
  // The text holds a two-byte and a four-byte UTF-8 character; the latter needs a surrogate pair
  // in COM's UTF-16 strings.
  std::string empty, text = "h\xC3\xA9llo \xF0\x9F\x99\x82", a = "one", b = "two";
  // Describe reports the variant the control received. Script null arrives as a null string, void
  // as an empty variant, and true as -1, which is COM's true. Objects that do not wrap a control
  // become a null dispatch pointer, while the page's own script object is unwrapped to the control
  // itself.
  struct Case {
    NPVariant value;
    const char* expected;
  } cases[] = {
      {stringValue(empty), "'bstr:0:'"},
      {nullValue(), "'bstr:null'"},
      {voidValue(), "'empty'"},
      {boolValue(true), "'bool:-1'"},
      {boolValue(false), "'bool:0'"},
      {intValue(42), "'i4:42'"},
      {doubleValue(0.5), "'r8:0.5'"},
      {objectValue(plain), "'dispatch:null'"},
      {objectValue(receiver.object), "'dispatch:null'"},
      {objectValue(nullptr), "'dispatch:null'"},
      {objectValue(page), "'dispatch:self'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, run(page, "Describe", {c.value})) << describe(c.value);
  EXPECT_EQ("'" + text + "'", run(page, "Echo", {stringValue(text)})) << "UTF-8 both ways";
  // Two arguments show that script order survives COM's reversed argument array.
  EXPECT_EQ("'one|two'", run(page, "Concat", {stringValue(a), stringValue(b)}));
  std::string withLength = "abcdef";
  NPVariant part = stringValue(withLength);
  part.value.stringValue.UTF8Length = 3;  // no terminating zero is needed
  EXPECT_EQ("'bstr:3:abc'", run(page, "Describe", {part}));
  releaseObject(plain);
  releaseObject(receiver.object);
}

// hasProperty reports what can be read, so WriteOnly answers false although setting it works.
// Names are also split by kind: Caption is not a method and Echo is not a property.
TEST_F(Scripting, PropertiesAndObjectsRoundTrip) {
  NPObject* page = embed(kPage).scriptable();
  std::string caption = "caption";
  EXPECT_TRUE(set(page, "Caption", stringValue(caption)));
  EXPECT_EQ("'caption'", read(page, "Caption"));
  EXPECT_TRUE(set(page, "Number", intValue(12)));
  EXPECT_EQ("int:12", read(page, "Number"));
  EXPECT_TRUE(hasProperty(page, "Caption"));
  EXPECT_FALSE(hasMethod(page, "Caption"));
  EXPECT_TRUE(hasMethod(page, "Echo"));
  EXPECT_FALSE(hasProperty(page, "Echo"));
  EXPECT_FALSE(hasProperty(page, "WriteOnly")) << "no getter";
  EXPECT_TRUE(set(page, "WriteOnly", intValue(5)));
  EXPECT_FALSE(set(page, "Missing", intValue(5)));

  EXPECT_EQ("null", read(page, "Child"));
  EXPECT_TRUE(set(page, "Child", objectValue(page))) << "put by reference";
  NPVariant child;
  // Each read of an object property gives a wrapper with its own reference, so child must be
  // released, even though it stands for the same control as page.
  ASSERT_TRUE(get(page, "Child", &child));
  ASSERT_EQ(NPVariantType_Object, child.type);
  EXPECT_NE(page, child.value.objectValue) << "a new wrapper";
  EXPECT_EQ("'dispatch:self'", run(page, "Describe", {child})) << "of the same interface";
  EXPECT_EQ("'caption'", read(child.value.objectValue, "Caption"));
  release(child);
  EXPECT_FALSE(set(page, "Child", nullValue())) << "script null is a string to COM";
  // A plain object reaches COM as a null dispatch pointer, which an object property accepts as
  // "nothing". Script null becomes a null string, which it refuses.
  NPObject* plain = newPlainObject();
  EXPECT_TRUE(set(page, "Child", objectValue(plain))) << "a plain object clears it";
  EXPECT_EQ("null", read(page, "Child"));
  releaseObject(plain);

  NPVariant result;
  // Calling the object itself runs the control's default method, whose answer contains the Caption
  // set at the start of this test.
  ASSERT_TRUE(callDefault(page, {}, &result));
  EXPECT_EQ("'run:caption'", describe(result));
  release(result);
}

TEST_F(Scripting, IntegerIdentifiersAnswerFalse) {
  NPObject* page = embed(kPage).scriptable();
  // NPAPI identifiers are either names or integers, as in page[0]. The wrapper finds members by
  // name, so an integer is refused by every callback; these are called through _class directly to
  // reach the wrapper itself.
  NPIdentifier index = intIdentifier(0);
  NPVariant value = intValue(1), result = voidValue();
  EXPECT_FALSE(page->_class->hasMethod(page, index));
  EXPECT_FALSE(page->_class->hasProperty(page, index));
  EXPECT_FALSE(page->_class->getProperty(page, index, &result));
  EXPECT_FALSE(page->_class->setProperty(page, index, &value));
  EXPECT_FALSE(page->_class->invoke(page, index, nullptr, 0, &result));
  EXPECT_FALSE(page->_class->removeProperty(page, index));
  EXPECT_FALSE(page->_class->construct(page, nullptr, 0, &result));
}

TEST_F(Scripting, LongStringsAndDeepArraysConvertWithinBounds) {
  NPObject* page = embed(kPage).scriptable();
  NPVariant result;
  ASSERT_TRUE(call(page, "GetLongString", {intValue(1 << 20)}, &result));
  ASSERT_EQ(NPVariantType_String, result.type);
  // The size counts UTF-8 bytes, not characters: 1048576 characters, one of them two bytes long,
  // make 1048577.
  EXPECT_EQ((1u << 20) + 1, result.value.stringValue.UTF8Length) << "one two-byte character";
  // Reading one place past the length is intended: a terminating zero is expected there.
  EXPECT_EQ('\0', result.value.stringValue.UTF8Characters[result.value.stringValue.UTF8Length]);
  release(result);

  std::string big(3u << 20, 'y');
  ASSERT_TRUE(call(page, "Describe", {stringValue(big)}, &result));
  // 3 << 20 is 3145728. The 17 characters compared are "bstr:", the seven digits, a colon and the
  // first four letters.
  EXPECT_EQ("bstr:3145728:yyyy", std::string(result.value.stringValue.UTF8Characters, 17));
  release(result);

  // Nested arrays convert level by level, so the depth has to be limited; the call still succeeds
  // and returns the outer array.
  ASSERT_TRUE(call(page, "GetNested", {intValue(200)}, &result))
      << "deep nesting is cut, not followed";
  EXPECT_EQ(NPVariantType_Object, result.type);
  release(result);
}

TEST_F(Scripting, EventReceiverAnswersFromTheEventTypeLibrary) {
  NPP_t npp{};
  // attach takes over the reference that create returns. An extra one would keep the object alive
  // past reset and hold the lock count at 1 at the end.
  auto receiver = win::ComPtr<QvNPObjectDispatch>::attach(QvNPObjectDispatch::create(&npp));
  ASSERT_TRUE(receiver);
  EXPECT_EQ(1, gModule.lockCount());
  UINT count = 0;
  EXPECT_EQ(S_OK, receiver->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  win::ComPtr<ITypeInfo> info;
  EXPECT_EQ(DISP_E_BADINDEX, receiver->GetTypeInfo(1, 0, info.put()));
  EXPECT_EQ(E_POINTER, receiver->GetTypeInfo(0, 0, nullptr));
  ASSERT_EQ(S_OK, receiver->GetTypeInfo(0, 0, info.put()));
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
  EXPECT_TRUE(IsEqualGUID(DIID__IPXPageAddinEvents, attributes->guid));
  // The attribute block belongs to the type information and has to go back through the same
  // object.
  info->ReleaseTypeAttr(attributes);
  struct Name {
    const wchar_t* name;
    // These ids are the numbers the control's Fire method takes in the other tests.
    DISPID id;
  } names[] = {{L"GetURL", 1}, {L"Navigate", 2}, {L"DragOver", 4}, {L"GetSvrPrefixForFacility", 5}};
  for (const auto& n : names) {
    LPOLESTR text = const_cast<LPOLESTR>(n.name);
    // Reset for each name, so an id left from the previous lookup cannot pass for the current one.
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(S_OK, receiver->GetIDsOfNames(IID_NULL, &text, 1, 0, &id));
    EXPECT_EQ(n.id, id);
  }
  win::ComPtr<IUnknown> other;
  EXPECT_EQ(S_OK, receiver->QueryInterface(DIID__IPXPageAddinEvents, other.putVoid()));
  EXPECT_EQ(E_NOINTERFACE, receiver->QueryInterface(IID_IOleObject, other.putVoid()));
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(S_OK,
            receiver->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr))
      << "no script object: dropped";
  // Both pointers refer to the receiver, so both must let go before the lock count can return to
  // zero.
  other.reset();
  receiver.reset();
  EXPECT_EQ(0, gModule.lockCount());
}

TEST_F(Scripting, AWindowTheBrowserDestroysFirstIsForgotten) {
  Instance& page = embed(kPage);
  HWND window = page.window();
  EXPECT_EQ(page.npp()->pdata, lookupWindow(window));
  // Destroying the window takes it out of the lookup, so no later message can find the record
  // through it. The record itself lives on, and the NPP_Destroy that follows must cope with a
  // window that is already gone.
  DestroyWindow(window);
  EXPECT_EQ(nullptr, lookupWindow(window));
  EXPECT_EQ(NPERR_NO_ERROR, page.destroy());
}

// Page script is outside input: random values of every kind, strings of any bytes and length,
// go to the control and come back without harm, and keep their kind.
TEST_F(Scripting, RandomScriptValuesRoundTripOrAreRefusedCleanly) {
  NPObject* page = embed(kPage).scriptable();
  NPObject* plain = newPlainObject();
  // The fixed seed gives the same 400 values on each run, so a failure can be repeated.
  std::mt19937 random(20261215);
  for (int i = 0; i < 400; ++i) {
    std::string bytes;
    NPVariant value;
    switch (random() % 7) {
      case 0:
        value = voidValue();
        break;
      case 1:
        value = nullValue();
        break;
      case 2:
        value = boolValue(random() % 2);
        break;
      case 3:
        // The cast covers the whole 32-bit range, negative numbers included.
        value = intValue(static_cast<int32_t>(random()));
        break;
      case 4:
        value = doubleValue(static_cast<double>(random()) / 7.0);
        break;
      case 5: {
        // About one string in three may be up to 69999 bytes long; the others stay below 40 and
        // can be empty.
        bytes.resize(random() % 3 == 0 ? random() % 70000 : random() % 40);
        for (auto& b : bytes) b = static_cast<char>(random());  // often not valid UTF-8
        value = stringValue(bytes);
        break;
      }
      default:
        value = objectValue(random() % 2 ? plain : page);
        break;
    }
    NPVariant back;
    ASSERT_TRUE(call(page, "Echo", {value}, &back)) << describe(value);
    // Strings are compared by kind only, because bytes that are not valid UTF-8 cannot come back
    // unchanged. The page returns as an object, and the plain object as null, since it went in as
    // a null dispatch pointer. The remaining kinds must keep their value too.
    switch (value.type) {
      case NPVariantType_String:
        EXPECT_EQ(NPVariantType_String, back.type);
        break;
      case NPVariantType_Object:
        EXPECT_EQ(value.value.objectValue == page ? NPVariantType_Object : NPVariantType_Null,
                  back.type);
        break;
      default:
        EXPECT_EQ(describe(value), describe(back));
        break;
    }
    release(back);
  }
  releaseObject(plain);
}

TEST_F(Scripting, ArrayBoundsAtTheEdgesOfTheIndexRange) {
  NPObject* page = embed(kPage).scriptable();
  // Here the indexes run from INT_MIN to INT_MIN + 1; the length has to come out as 2 although the
  // lower bound has no positive counterpart in an int.
  EXPECT_EQ("['item0', 'item1']", run(page, "GetStrings", {intValue(INT_MIN), intValue(2)}));
  // Whether the platform fills arrays that end at the top of the index range is its own
  // affair; converting them must stay within the array either way.
  for (int count : {1, 3}) {
    // With one item the upper bound is INT_MAX itself, so an int counter stepped past it would
    // overflow. With three items the bound would lie beyond the range, which is why several
    // outcomes are accepted.
    std::string top = run(page, "GetStrings", {intValue(INT_MAX), intValue(count)});
    EXPECT_TRUE(top == "void" || top == "false" || top == "[]" || top == "['item0']") << top;
  }
}

TEST_F(Scripting, FirstSetWindowWithoutDescriptionActivatesInTheBrowserWindow) {
  Instance& page = embed(kPage, false);
  // A null window description still counts as the first window call and activates the control; the
  // later call with a real description finds it active, and ActivateCount stays at 1.
  EXPECT_EQ(NPERR_NO_ERROR, plugin_.table().setwindow(page.npp(), nullptr));
  NPObject* object = page.scriptable();
  EXPECT_EQ("int:1", read(object, "ActivateCount"));
  EXPECT_EQ(NPERR_NO_ERROR, page.setWindow()) << "already activated: nothing more happens";
  EXPECT_EQ("int:1", read(object, "ActivateCount"));
}

TEST_F(Scripting, AWindowlessRowDeclaresItselfWindowlessAfterCreation) {
  QvMimeEntry* row = findMimeEntry(kRichText);
  ASSERT_NE(nullptr, row);
  const int before = setValueCalls();
  // The row belongs to the plug-in's shared MIME table, so the change affects every rich text
  // instance created until it is put back.
  row->windowless = true;
  embed(kRichText, false);
  row->windowless = false;
  EXPECT_EQ(before + 1, setValueCalls());
  embed(kRichText, false);
  EXPECT_EQ(before + 1, setValueCalls()) << "windowed rows leave the browser's default";
}

// Create and destroy both instance kinds many times: every COM object of the plug-in and of
// the controls goes, and the browser gets all its memory and objects back.
TEST_F(Scripting, TwoHundredCyclesLeaveNothingAlive) {
  NPObject* window = nullptr;  // the page's window object lives as long as the browser
  // Asking for the window object once creates it before the counts are taken; otherwise its first
  // use inside the loop would look like a leak.
  browserFuncs().getvalue(nullptr, NPNVWindowNPObject, &window);
  releaseObject(window);
  const long memoryBefore = outstandingMemory();
  const long objectsBefore = liveObjects();
  // Made after the baselines were read, so the receiver has to be released before the final counts
  // are compared.
  Receiver sink = newReceiver();
  for (int i = 0; i < 200; ++i) {
    Instance page(plugin_, page_, RECT{0, 0, 200, 100});
    Instance text(plugin_, page_, RECT{0, 100, 200, 200});
    ASSERT_EQ(NPERR_NO_ERROR, page.create(kPage));
    ASSERT_EQ(NPERR_NO_ERROR, text.create(kRichText));
    page.setWindow();
    text.setWindow();
    NPObject* pageObject = page.scriptable();
    NPObject* textObject = text.scriptable();
    ASSERT_TRUE(set(pageObject, "eventSink", objectValue(sink.object)));
    std::string s = "x";
    // The lambda turns the answer into text and releases it before the assertion compares, so
    // nothing stays allocated if the comparison stops the test.
    ASSERT_EQ("'run:ready'", [&] {
      NPVariant r;
      callDefault(pageObject, {}, &r);
      std::string d = describe(r);
      release(r);
      return d;
    }());
    NPVariant r;
    call(pageObject, "Fire", {intValue(1)}, &r);
    release(r);
    call(pageObject, "GetMixed", {}, &r);
    release(r);
    set(textObject, "Text", stringValue(s));
    // destroy is called explicitly so that its result is checked, and pump then handles leftover
    // messages before the next round starts.
    EXPECT_EQ(NPERR_NO_ERROR, page.destroy());
    EXPECT_EQ(NPERR_NO_ERROR, text.destroy());
    pump();
  }
  EXPECT_EQ(0, gModule.lockCount());
  EXPECT_EQ(0, controlsLiveObjects());
  // Two hundred pages had this object as their sink; the one reference left is the test's own.
  EXPECT_EQ(1u, sink.object->referenceCount) << "the receivers gave their script references back";
  releaseObject(sink.object);
  EXPECT_EQ(objectsBefore, liveObjects());
  EXPECT_EQ(memoryBefore, outstandingMemory());
}

}  // namespace
