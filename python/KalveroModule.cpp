// The Python module kalvero: libkalvero's C API as Python classes.
//
// A Style is immutable once made (changes make a copy), so that renders may
// read it on any thread while Python goes on; every render runs with the GIL
// released, and render_many spreads its items over threads of its own.
// Options are the command line's names in snake case (shadow_color); a
// value is passed as the command line takes it (True and False as 1 and 0,
// numbers as their digits, paths as paths), None takes an option back out.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "kalvero/kalvero.h"

namespace py = pybind11;

namespace {

// The module's exception and warning classes, made when it is imported and
// kept by it for the life of the interpreter.
struct TClasses {
    PyObject* OptionError = nullptr;
    PyObject* RenderError = nullptr;
    PyObject* RenderWarning = nullptr;
    PyObject* FontWarning = nullptr;
    PyObject* CutWarning = nullptr;
};
TClasses Classes;

// The calling thread's last failure, as the Python exception of its kind.
[[noreturn]] void RaiseFailure(const std::string& Prefix = {}) {
    const std::string Message = Prefix + kalvero_last_error();
    switch (kalvero_last_error_code()) {
        case KALVERO_ERROR_USAGE: PyErr_SetString(Classes.OptionError, Message.c_str()); break;
        case KALVERO_ERROR_FILE: PyErr_SetString(PyExc_OSError, Message.c_str()); break;
        default: PyErr_SetString(Classes.RenderError, Message.c_str()); break;
    }
    throw py::error_already_set();
}

struct TStyleDeleter {
    void operator()(kalvero_style* S) const { kalvero_style_free(S); }
};
using TStyleHandle = std::unique_ptr<kalvero_style, TStyleDeleter>;
struct TImageDeleter {
    void operator()(kalvero_image* I) const { kalvero_image_free(I); }
};
using TImageHandle = std::unique_ptr<kalvero_image, TImageDeleter>;

struct TOption {
    std::string Name;   // as the command line has it: "shadow-color"
    std::string Snake;  // as Python has it: "shadow_color"
    int Kind;
};

const std::vector<TOption>& Options() {
    static const std::vector<TOption> All = [] {
        std::vector<TOption> O;
        for (size_t I = 0; I < kalvero_option_count(); ++I) {
            std::string Name = kalvero_option_name(I), Snake = Name;
            for (char& C : Snake)
                if (C == '-') C = '_';
            O.push_back({Name, Snake, kalvero_option_kind(I)});
        }
        return O;
    }();
    return All;
}

// The UTF-8 text of a str, without a copy; raises for anything else.
std::string_view Utf8(const py::handle& Text) {
    Py_ssize_t Size = 0;
    const char* Data = PyUnicode_AsUTF8AndSize(Text.ptr(), &Size);
    if (!Data) throw py::error_already_set();
    return {Data, size_t(Size)};
}

// A keyword or a row's key as the command line names it: "shadow_color",
// "Shadow-Color" and "--shadow-color" all name --shadow-color.
std::string OptionName(const py::handle& Key) {
    if (!PyUnicode_Check(Key.ptr())) throw py::type_error("an option's name must be a str");
    std::string_view Text = Utf8(Key);
    Text.remove_prefix(std::min(Text.find_first_not_of('-'), Text.size()));
    std::string Name(Text);
    for (char& C : Name) {
        if (C == '_') C = '-';
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    }
    return Name;
}

// A Python value as the command line would take it; nothing for None.
std::optional<std::string> OptionValue(const py::handle& Value) {
    PyObject* V = Value.ptr();
    if (V == Py_None) return std::nullopt;
    if (PyBool_Check(V)) return std::string(V == Py_True ? "1" : "0");
    if (PyUnicode_Check(V)) return std::string(Utf8(Value));
    if (PyLong_Check(V)) {
        int Overflow = 0;
        const long long Number = PyLong_AsLongLongAndOverflow(V, &Overflow);
        if (!Overflow && !(Number == -1 && PyErr_Occurred())) return std::to_string(Number);
        PyErr_Clear();
    }
    if (PyObject_HasAttrString(V, "__fspath__")) {
        const py::object Path = py::reinterpret_steal<py::object>(PyOS_FSPath(V));
        if (!Path) throw py::error_already_set();
        return Path.cast<std::string>();  // str or bytes
    }
    return py::str(Value).cast<std::string>();
}

// Options as the command line names and takes them, in the order given.
using TOptions = std::vector<std::pair<std::string, std::optional<std::string>>>;

TOptions OptionsOf(const py::dict& Given) {
    TOptions Out;
    Out.reserve(Given.size());
    for (const auto& [Key, Value] : Given) Out.emplace_back(OptionName(Key), OptionValue(Value));
    return Out;
}

void SetOption(kalvero_style* S, const std::string& Name, const std::optional<std::string>& Value,
               const std::string& Prefix = {}) {
    if (kalvero_style_set(S, Name.c_str(), Value ? Value->c_str() : nullptr) != 0) RaiseFailure(Prefix);
}

std::string Get(const kalvero_style* S, const std::string& Name) {
    char* Value = nullptr;
    if (kalvero_style_get(S, Name.c_str(), &Value) != 0) RaiseFailure();
    std::string Out = Value;
    kalvero_free(Value);
    return Out;
}

// A value read from a style in Python's terms: a switch as a bool, a number
// as an int, anything else as a str; what is off or left open as None.
py::object Typed(const TOption& O, const std::string& Value) {
    if (O.Kind == KALVERO_OPTION_SWITCH) return py::bool_(Value == "1");
    if (Value.empty() && O.Name != "text") return py::none();
    if (O.Kind == KALVERO_OPTION_NUMBER) return py::int_(std::stoll(Value));
    return py::str(Value);
}

class TStyle {
public:
    explicit TStyle(TStyleHandle Handle) : FHandle(std::move(Handle)) {}
    const kalvero_style* Handle() const { return FHandle.get(); }

    static std::shared_ptr<TStyle> New() {
        TStyleHandle H(kalvero_style_new());
        if (!H) RaiseFailure();
        return std::make_shared<TStyle>(std::move(H));
    }

    // A copy with Changes set on it.
    std::shared_ptr<TStyle> With(const TOptions& Changes, const std::string& Prefix = {}) const {
        TStyleHandle H(kalvero_style_copy(FHandle.get()));
        if (!H) RaiseFailure();
        for (const auto& [Name, Value] : Changes) SetOption(H.get(), Name, Value, Prefix);
        return std::make_shared<TStyle>(std::move(H));
    }
    std::shared_ptr<TStyle> With(const py::dict& Changes, const std::string& Prefix = {}) const {
        return With(OptionsOf(Changes), Prefix);
    }

    std::string Bytes() const {
        char* Data = nullptr;
        size_t Size = 0;
        if (kalvero_style_to_bytes(FHandle.get(), &Data, &Size) != 0) RaiseFailure();
        std::string Out(Data, Size);
        kalvero_free(Data);
        return Out;
    }

    static std::shared_ptr<TStyle> FromBytes(const std::string& Bytes) {
        TStyleHandle H(kalvero_style_from_bytes(Bytes.data(), Bytes.size()));
        if (!H) RaiseFailure();
        return std::make_shared<TStyle>(std::move(H));
    }

private:
    TStyleHandle FHandle;
};

using TStylePtr = std::shared_ptr<TStyle>;

// The start-up style, made once: the base of every render without a style.
const TStylePtr& DefaultStyle() {
    static const TStylePtr* Default = new TStylePtr(TStyle::New());
    return *Default;
}

class TImage {
public:
    TImage(TImageHandle Handle, TStylePtr Style, std::optional<std::string> Text)
        : FHandle(std::move(Handle)), FStyle(std::move(Style)), FText(std::move(Text)) {}
    const kalvero_image* Handle() const { return FHandle.get(); }
    const TStylePtr& Style() const { return FStyle; }
    const std::optional<std::string>& Text() const { return FText; }

    int Width() const { return kalvero_image_width(FHandle.get()); }
    const unsigned char* Pixels() const {
        const unsigned char* P = kalvero_image_pixels(FHandle.get());
        if (!P) RaiseFailure();
        return P;
    }
    int Height() const { return kalvero_image_height(FHandle.get()); }

    std::vector<std::string> Warnings() const {
        std::vector<std::string> Out;
        for (size_t I = 0; I < kalvero_image_warning_count(FHandle.get()); ++I)
            Out.emplace_back(kalvero_image_warning(FHandle.get(), I));
        return Out;
    }

    py::bytes Encode(const std::string& Format) const {
        unsigned char* Data = nullptr;
        size_t Size = 0;
        int Status;
        {
            const py::gil_scoped_release Release;
            Status = kalvero_image_encode(FHandle.get(), Format.c_str(), &Data, &Size);
        }
        if (Status != 0) RaiseFailure();
        py::bytes Out(reinterpret_cast<const char*>(Data), Size);
        kalvero_free(Data);
        return Out;
    }

    void Save(const std::string& Path) const {
        int Status;
        {
            const py::gil_scoped_release Release;
            Status = kalvero_image_save(FHandle.get(), Path.c_str());
        }
        if (Status != 0) RaiseFailure();
    }

private:
    TImageHandle FHandle;
    TStylePtr FStyle;  // what drew it, to draw it again where it is unpickled
    std::optional<std::string> FText;
};

// The warnings of an image through Python's warnings, each sentence once.
void Warn(const kalvero_image* Image, std::vector<std::string>* Told = nullptr) {
    for (size_t I = 0; I < kalvero_image_warning_count(Image); ++I) {
        const std::string W = kalvero_image_warning(Image, I);
        if (Told) {
            if (std::find(Told->begin(), Told->end(), W) != Told->end()) continue;
            Told->push_back(W);
        }
        PyObject* Kind =
            kalvero_image_warning_kind(Image, I) == KALVERO_WARNING_CUT ? Classes.CutWarning : Classes.FontWarning;
        if (PyErr_WarnEx(Kind, W.c_str(), 1) != 0) throw py::error_already_set();
    }
}

TStylePtr StyleOr(const std::optional<TStylePtr>& Style) { return Style && *Style ? *Style : DefaultStyle(); }

// The style of render's last keywords, for a loop that renders with the same
// ones: styles do not change, so the same base and options make the same one.
// Read and written with the GIL held.
struct TLastOptions {
    TStylePtr Base;
    TOptions Options;
    TStylePtr Style;
};

TStylePtr WithOptions(TStylePtr Base, const py::kwargs& Given) {
    static TLastOptions* Last = new TLastOptions;  // never destroyed, as the module
    TOptions Options = OptionsOf(Given);
    if (Last->Style && Last->Base == Base && Last->Options == Options) return Last->Style;
    TStylePtr Style = Base->With(Options);
    *Last = {std::move(Base), std::move(Options), Style};
    return Style;
}

std::shared_ptr<TImage> Render(std::optional<std::string> Text, const std::optional<TStylePtr>& StyleArg,
                               const py::kwargs& Options) {
    TStylePtr Style = StyleOr(StyleArg);
    if (Options.size()) Style = WithOptions(std::move(Style), Options);
    kalvero_image* Image;
    {
        const py::gil_scoped_release Release;
        Image = kalvero_render(Style->Handle(), Text ? Text->c_str() : nullptr);
    }
    if (!Image) RaiseFailure();
    auto Out = std::make_shared<TImage>(TImageHandle(Image), std::move(Style), std::move(Text));
    Warn(Image);
    return Out;
}

uint32_t DefaultJobs() {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) return uint32_t(std::max(1, CPU_COUNT(&Set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The threads render_many renders on, kept between calls: a thread keeps
// what the engine made for its last renders (labels, buffers), which a thread
// made for each call would make again. One batch runs at a time; the calling
// thread works in it too. A process forked from one with a pool (Dask,
// multiprocessing) has none of its threads, and makes a pool of its own.
class TPool {
public:
    static TPool& Get() {
        // Never destroyed: its threads wait for work until the process ends.
        static TPool* Pool = nullptr;
        static pid_t Owner = 0;
        if (!Pool || Owner != getpid()) {
            Pool = new TPool;  // a parent's pool, copied by fork, is left alone
            Owner = getpid();
        }
        return *Pool;
    }

    // Runs Work on Threads threads (this one among them) and returns when
    // every one has returned from it.
    void Run(size_t Threads, const std::function<void()>& Work) {
        const std::lock_guard<std::mutex> OneBatch(FBatch);
        const size_t Helpers = Threads > 1 ? Threads - 1 : 0;
        {
            std::unique_lock<std::mutex> Hold(FLock);
            while (FWorkers.size() < Helpers) {
                const size_t Index = FWorkers.size();
                FWorkers.emplace_back([this, Index] { Serve(Index); });
                FWorkers.back().detach();
            }
            FWork = &Work;
            FWanted = Helpers;
            FRunning = Helpers;
            ++FGeneration;
        }
        FWake.notify_all();
        Work();
        std::unique_lock<std::mutex> Hold(FLock);
        FDone.wait(Hold, [&] { return FRunning == 0; });
        FWork = nullptr;
    }

private:
    void Serve(size_t Index) {
        uint64_t Seen = 0;
        std::unique_lock<std::mutex> Hold(FLock);
        for (;;) {
            FWake.wait(Hold, [&] { return FGeneration != Seen; });
            Seen = FGeneration;
            if (Index >= FWanted) continue;
            const std::function<void()>* Work = FWork;
            Hold.unlock();
            (*Work)();
            Hold.lock();
            if (--FRunning == 0) FDone.notify_all();
        }
    }

    std::mutex FBatch;
    std::mutex FLock;
    std::condition_variable FWake, FDone;
    std::vector<std::thread> FWorkers;
    const std::function<void()>* FWork = nullptr;
    size_t FWanted = 0;   // the helpers of this batch: workers 0 .. FWanted - 1
    size_t FRunning = 0;  // of them, those not done yet
    uint64_t FGeneration = 0;
};

std::vector<std::shared_ptr<TImage>> RenderMany(const py::iterable& Items, const std::optional<TStylePtr>& StyleArg,
                                                std::optional<int64_t> JobsArg) {
    if (JobsArg && *JobsArg < 1) throw py::value_error("jobs: expected a whole number from 1 up");
    const TStylePtr Base = StyleOr(StyleArg);
    // Every item made into a style and a text first, with the GIL.
    struct TTask {
        TStylePtr Style;
        std::optional<std::string> Text;
        std::string Where;  // "line 3: ", "row 3: "
    };
    std::vector<TTask> Tasks;
    for (const py::handle Item : Items) {
        const std::string Number = std::to_string(Tasks.size() + 1);
        if (PyUnicode_Check(Item.ptr())) {
            Tasks.push_back({Base, Item.cast<std::string>(), "line " + Number + ": "});
            continue;
        }
        if (!PyMapping_Check(Item.ptr()) || PySequence_Check(Item.ptr()))
            throw py::type_error("render_many: item " + Number + " is neither a text nor a mapping of options");
        // As a cell of a table: an empty one (or None) leaves its option.
        const std::string Where = "row " + Number + ": ";
        py::dict Row;
        const py::dict Cells(py::reinterpret_borrow<py::object>(Item));
        for (const auto& [Key, Value] : Cells) {
            if (Value.is_none() || (PyUnicode_Check(Value.ptr()) && PyUnicode_GetLength(Value.ptr()) == 0)) continue;
            Row[Key] = Value;
        }
        Tasks.push_back({Row.size() ? Base->With(Row, Where) : Base, std::nullopt, Where});
    }

    const size_t Count = Tasks.size();
    std::vector<TImageHandle> Images(Count);
    struct TFailed {
        size_t Index = SIZE_MAX;
        int Code = 0;
        std::string Message;
    };
    TFailed Failed;
    TPool& Pool = TPool::Get();  // with the GIL, which keeps its making to one thread
    {
        const py::gil_scoped_release Release;
        std::atomic<size_t> Next{0};
        std::atomic<bool> Stop{false};
        std::mutex Lock;
        auto Work = [&] {
            for (size_t I; !Stop && (I = Next++) < Count;) {
                const TTask& T = Tasks[I];
                Images[I].reset(kalvero_render(T.Style->Handle(), T.Text ? T.Text->c_str() : nullptr));
                if (Images[I]) continue;
                // Items are taken in order, so every one before the first
                // failure is drawn; which failure is told does not depend on
                // the threads.
                const std::lock_guard<std::mutex> Hold(Lock);
                if (I < Failed.Index) Failed = {I, kalvero_last_error_code(), kalvero_last_error()};
                Stop = true;
            }
        };
        Pool.Run(std::min<size_t>(JobsArg ? size_t(*JobsArg) : DefaultJobs(), Count), Work);
    }
    if (Failed.Index != SIZE_MAX) {
        const std::string Message = Tasks[Failed.Index].Where + Failed.Message;
        PyObject* Kind = Failed.Code == KALVERO_ERROR_USAGE  ? Classes.OptionError
                         : Failed.Code == KALVERO_ERROR_FILE ? PyExc_OSError
                                                             : Classes.RenderError;
        PyErr_SetString(Kind, Message.c_str());
        throw py::error_already_set();
    }
    std::vector<std::shared_ptr<TImage>> Out;
    Out.reserve(Count);
    std::vector<std::string> Told;
    for (size_t I = 0; I < Count; ++I) {
        Warn(Images[I].get(), &Told);
        Out.push_back(
            std::make_shared<TImage>(std::move(Images[I]), std::move(Tasks[I].Style), std::move(Tasks[I].Text)));
    }
    return Out;
}

py::dict StyleDict(const TStyle& S) {
    py::dict Out;
    for (const TOption& O : Options()) Out[py::str(O.Snake)] = Typed(O, Get(S.Handle(), O.Name));
    return Out;
}

PyObject* NewClass(py::module_& M, const char* Name, PyObject* Base, const char* Doc) {
    const std::string Full = std::string("kalvero.") + Name;
    PyObject* Class = PyErr_NewExceptionWithDoc(Full.c_str(), Doc, Base, nullptr);
    if (!Class) throw py::error_already_set();
    M.add_object(Name, py::handle(Class));
    return Class;
}

}  // namespace

PYBIND11_MODULE(kalvero, M) {
    M.doc() =
        "Kalvero's engine: text into decorative images.\n\n"
        "A Style holds a look and the options of one image, named as kalvero-render's\n"
        "command line names them, in snake case (shadow_color for --shadow-color):\n\n"
        "    import kalvero\n"
        "    img = kalvero.render(\"Sale\", size=40, color=\"crimson\", shadow=True)\n"
        "    img.save(\"sale.png\")\n\n"
        "The bytes are kalvero-render's for the same options and text.";
    M.attr("__version__") = kalvero_version();

    Classes.OptionError = NewClass(M, "OptionError", PyExc_ValueError,
                                   "An option or value that kalvero-render refuses, with its message.");
    Classes.RenderError = NewClass(M, "RenderError", PyExc_RuntimeError,
                                   "An image that cannot be made: a text too large to render, no memory left.");
    Classes.RenderWarning = NewClass(M, "RenderWarning", PyExc_UserWarning, "What a render could not show as asked.");
    Classes.FontWarning = NewClass(M, "FontWarning", Classes.RenderWarning,
                                   "A font family that is not installed, or characters no installed font has.");
    Classes.CutWarning =
        NewClass(M, "CutWarning", Classes.RenderWarning, "A text larger than the fixed image size, cut.");

    py::tuple Names(Options().size());
    for (size_t I = 0; I < Options().size(); ++I) Names[I] = py::str(Options()[I].Snake);
    M.attr("OPTIONS") = Names;

    py::class_<TStyle, TStylePtr> Style(M, "Style", R"(A look and the options of one image.

Style(**options) starts from the editor's start-up settings, as kalvero-render
does without a document; each keyword is an option of the command line in
snake case, its value as the command line takes it (True/False for a switch):

    badge = kalvero.Style(size=24, bold=True, shadow=True, shadow_color="navy")

A style does not change: copy(**changes) makes a changed one. Every option
reads as an attribute (badge.size == 24). Styles compare equal when they render
the same, and pickle, so that multiprocessing and Dask can ship them.)");
    Style.def(py::init([](const py::kwargs& Options) { return DefaultStyle()->With(Options); }))
        .def_static(
            "load",
            [](const py::object& Path, const py::kwargs& Options) {
                TStyleHandle H(kalvero_style_new());
                if (!H || kalvero_style_load(H.get(), OptionValue(Path).value_or("").c_str()) != 0) RaiseFailure();
                return TStyle(std::move(H)).With(Options);
            },
            py::arg("path"),
            "Style.load(path, **options): the look of a .art document, as kalvero-render DOCUMENT.art\n"
            "gives it, with options set on top. OSError when the document cannot be read.")
        .def(
            "save",
            [](const TStyle& S, const py::object& Path) {
                if (kalvero_style_save(S.Handle(), OptionValue(Path).value_or("").c_str()) != 0) RaiseFailure();
            },
            py::arg("path"), "Writes the settings as a .art document the editor opens (kalvero-render --save-art).")
        .def(
            "copy", [](const TStyle& S, const py::kwargs& Changes) { return S.With(Changes); },
            "A copy with the keyword options changed; None takes an option back out.")
        .def("to_dict", &StyleDict, "Every option and its value, by its snake-case name.")
        .def("__eq__",
             [](const TStyle& A, const py::object& B) -> py::object {
                 if (!py::isinstance<TStyle>(B)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(kalvero_style_equal(A.Handle(), B.cast<const TStyle&>().Handle()) == 1);
             })
        .def("__hash__", [](const TStyle& S) { return py::hash(py::tuple(StyleDict(S).attr("values")())); })
        .def("__repr__",
             [](const TStyle& S) {
                 const py::dict Mine = StyleDict(S), Start = StyleDict(*DefaultStyle());
                 std::string Text = "kalvero.Style(";
                 bool First = true;
                 for (const auto& [Key, Value] : Mine) {
                     if (Value.equal(Start[Key])) continue;
                     Text += (First ? "" : ", ") + py::str(Key).cast<std::string>() + "=" +
                             py::repr(Value).cast<std::string>();
                     First = false;
                 }
                 return Text + ")";
             })
        .def(py::pickle([](const TStyle& S) { return py::make_tuple(py::bytes(S.Bytes())); },
                        [](const py::tuple& State) {
                            if (State.size() != 1) throw std::runtime_error("kalvero.Style: a bad pickled state");
                            return TStyle::FromBytes(State[0].cast<std::string>());
                        }));
    static std::deque<std::string> Docs;  // the attributes' docstrings, kept while the module lives
    for (const TOption& O : Options()) {
        Docs.push_back("--" + O.Name + " as the style renders it");
        Style.def_property_readonly(
            O.Snake.c_str(), [O](const TStyle& S) { return Typed(O, Get(S.Handle(), O.Name)); }, Docs.back().c_str());
    }

    py::class_<TImage, std::shared_ptr<TImage>>(M, "Image", py::buffer_protocol(), R"(A rendered image.

Its pixels are R, G, B, A bytes (straight alpha), the top row first: numpy.asarray(img)
is a read-only (height, width, 4) uint8 view of them, without a copy. Every pixel is
opaque unless the style is transparent.)")
        .def_property_readonly("width", &TImage::Width, "The width in pixels.")
        .def_property_readonly("height", &TImage::Height, "The height in pixels.")
        .def_property_readonly("warnings", &TImage::Warnings,
                               "What the render could not show as asked, one sentence each.")
        .def_property_readonly(
            "transparent", [](const TImage& I) { return kalvero_image_transparent(I.Handle()) == 1; },
            "Whether the pixels carry alpha (the style was transparent).")
        .def_property_readonly("style", &TImage::Style, "The style that drew it.")
        .def_buffer([](const TImage& I) {
            const py::ssize_t W = I.Width(), H = I.Height();
            return py::buffer_info(const_cast<unsigned char*>(I.Pixels()), 1, "B", 3, {H, W, py::ssize_t(4)},
                                   {W * 4, py::ssize_t(4), py::ssize_t(1)}, true);
        })
        .def("encode", &TImage::Encode, py::arg("format") = "png",
             "The image as kalvero-render writes it: format png, jpg (jpeg), gif, bmp, webp or avif; bytes.")
        .def(
            "save", [](const TImage& I, const py::object& Path) { I.Save(OptionValue(Path).value_or("")); },
            py::arg("path"),
            "Writes the image in the format the file's extension names (.png, .jpg, .jpeg, .gif, .bmp,\n"
            ".webp, .avif), replacing the file whole or not at all.")
        .def(
            "to_pil",
            [](const TImage& I) {
                const py::module_ Pil = py::module_::import("PIL.Image");
                const py::bytes Pixels(reinterpret_cast<const char*>(I.Pixels()),
                                       size_t(I.Width()) * size_t(I.Height()) * 4);
                py::object Out = Pil.attr("frombytes")("RGBA", py::make_tuple(I.Width(), I.Height()), Pixels);
                return kalvero_image_transparent(I.Handle()) ? Out : Out.attr("convert")("RGB");
            },
            "The image as a Pillow image: RGBA when transparent, else RGB (needs Pillow).")
        .def("__repr__",
             [](const TImage& I) {
                 return "<kalvero.Image " + std::to_string(I.Width()) + " x " + std::to_string(I.Height()) + ">";
             })
        .def(py::pickle(
            [](const TImage& I) {
                return py::make_tuple(I.Text() ? py::object(py::str(*I.Text())) : py::object(py::none()), I.Style());
            },
            [](const py::tuple& State) {
                // Drawn again from what drew it.
                if (State.size() != 2) throw std::runtime_error("kalvero.Image: a bad pickled state");
                const auto Text = State[0].is_none() ? std::nullopt : std::optional(State[0].cast<std::string>());
                const TStylePtr Style = State[1].cast<TStylePtr>();
                kalvero_image* Image;
                {
                    const py::gil_scoped_release Release;
                    Image = kalvero_render(Style->Handle(), Text ? Text->c_str() : nullptr);
                }
                if (!Image) RaiseFailure();
                return std::make_shared<TImage>(TImageHandle(Image), Style, Text);
            }));

    M.def("render", &Render, py::arg("text") = py::none(), py::arg("style") = py::none(),
          R"(render(text=None, style=None, **options) -> Image

Renders text (lines separated by line breaks; None: the style's own text) in the
style, with the keyword options set on top, as kalvero-render renders one image:
the image fits the text with a border of padding pixels unless width or height fix
its size. Raises OptionError for an option the command line refuses, OSError for a
file that cannot be read, RenderError for an image that cannot be made. What the
fonts could not give is warned as FontWarning, a cut text as CutWarning.)");
    M.def("render_many", &RenderMany, py::arg("items"), py::arg("style") = py::none(), py::arg("jobs") = py::none(),
          R"(render_many(items, style=None, jobs=None) -> list[Image]

Renders every item on jobs threads (every core this process may use by default), the
GIL released, and gives the images in the items' order. An item is a text, or a
mapping of options as a row of a kalvero-render --csv table: its keys name options
("text", "shadow-color" or "shadow_color"), its values as cells take them, and an
empty or None value leaves the option as the style has it. The images are the same
for any number of jobs. The first item that fails (in order) raises, naming its line
or row; warnings are told once each.)");
}
