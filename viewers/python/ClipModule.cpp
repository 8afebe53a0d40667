// cadrelune._clip: what Python needs of the clip format library, for the
// Pillow plug-in. check() takes a file's size and last bytes and gives the
// layout of its frames (or raises NotAClip, a SyntaxError, for a file that
// is no clip, and DamagedClip, an OSError, for one the library refuses);
// block() and tail() give the bytes a clip is written with.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <string>
#include <vector>

#include "viewers/clip/ClipFrames.h"
#include "format/Grid.h"
#include "format/TrailerBytes.h"
#include "format/TrailerCheck.h"

namespace {

PyObject* notAClip = nullptr;
PyObject* damagedClip = nullptr;

// The frames' layout: frames, width, rows, and offset(k).
struct Layout {
    PyObject_HEAD
    viewers::ClipFrames* frames;
};

void LayoutDealloc(PyObject* self)
{
    delete reinterpret_cast<Layout*>(self)->frames;
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* LayoutOffset(PyObject* self, PyObject* argument)
{
    const viewers::ClipFrames& frames = *reinterpret_cast<Layout*>(self)->frames;
    const long k = PyLong_AsLong(argument);
    if (k == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    if (k < 0 || k >= frames.Count()) {
        PyErr_Format(PyExc_IndexError, "frame %ld of a clip of %d frames", k, frames.Count());
        return nullptr;
    }
    return PyLong_FromLongLong(frames.Offset(static_cast<int32_t>(k)));
}

PyObject* LayoutGet(PyObject* self, void* which)
{
    const viewers::ClipFrames& frames = *reinterpret_cast<Layout*>(self)->frames;
    const std::string name = static_cast<const char*>(which);
    return PyLong_FromLong(name == "frames" ? frames.Count() : name == "width" ? frames.Width() : frames.Rows());
}

PyMethodDef layoutMethods[] = {
    {"offset", LayoutOffset, METH_O, "offset(k): where frame k's first row starts in the file"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef layoutFields[] = {
    {"frames", LayoutGet, nullptr, "the number of frames", const_cast<char*>("frames")},
    {"width", LayoutGet, nullptr, "pixels per row", const_cast<char*>("width")},
    {"rows", LayoutGet, nullptr, "rows a frame shows (its picture rows, or its block when it has none)",
     const_cast<char*>("rows")},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot layoutSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(LayoutDealloc)},
    {Py_tp_methods, layoutMethods},
    {Py_tp_getset, layoutFields},
    {Py_tp_doc, const_cast<char*>("The frames of a checked clip")},
    {0, nullptr},
};

PyType_Spec layoutSpec = {"cadrelune._clip.Layout", sizeof(Layout), 0, Py_TPFLAGS_DEFAULT, layoutSlots};
PyTypeObject* layoutType = nullptr;

PyObject* Check(PyObject*, PyObject* arguments)
{
    Py_buffer last{};
    long long fileBytes = 0;
    if (!PyArg_ParseTuple(arguments, "z*L", &last, &fileBytes)) {
        return nullptr;
    }
    const bool whole = last.buf != nullptr && last.len == cadrelune::kTrailerBytes;
    const cadrelune::ClipFileCheck check =
        cadrelune::CheckClipFile(whole ? static_cast<const uint8_t*>(last.buf) : nullptr, fileBytes);
    PyBuffer_Release(&last);
    if (check.verdict != cadrelune::ClipFileVerdict::clip) {
        PyErr_SetString(check.verdict == cadrelune::ClipFileVerdict::notAClip ? notAClip : damagedClip,
                        check.problem.c_str());
        return nullptr;
    }
    auto* layout = PyObject_New(Layout, layoutType);
    if (layout != nullptr) {
        layout->frames = new viewers::ClipFrames(check);
    }
    return reinterpret_cast<PyObject*>(layout);
}

// The record of a clip of these sizes as a save writes it, or an exception.
bool WrittenRecord(long long frames, int width, int height, int separator, cadrelune::TrailerRecord& record)
{
    if (frames < 1 || frames > INT32_MAX || !cadrelune::NewRecord(static_cast<int32_t>(frames), width, height,
                                                                  separator, record)) {
        PyErr_Format(PyExc_ValueError, "a clip cannot hold %lld frames of %d x %d pixels with %d separator rows",
                     frames, width, height, separator);
        return false;
    }
    cadrelune::DeriveGrid(record);
    const cadrelune::TrailerRule rule =
        cadrelune::CheckTrailer(record, cadrelune::kHostRules | cadrelune::kWriterRules);
    if (rule != cadrelune::TrailerRule::none) {
        PyErr_SetString(PyExc_ValueError, cadrelune::DescribeRule(rule, record).text);
        return false;
    }
    return true;
}

PyObject* Tail(PyObject*, PyObject* arguments)
{
    long long frames = 0;
    int width = 0;
    int height = 0;
    int separator = 0;
    if (!PyArg_ParseTuple(arguments, "Liii", &frames, &width, &height, &separator)) {
        return nullptr;
    }
    cadrelune::TrailerRecord record{};
    if (!WrittenRecord(frames, width, height, separator, record)) {
        return nullptr;
    }
    std::vector<uint8_t> tail(static_cast<size_t>(cadrelune::WrittenTailBytes(record)));
    cadrelune::EncodeTail(record, tail.data());
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(tail.data()), static_cast<Py_ssize_t>(tail.size()));
}

// A frame's block: its picture rows, then its separator rows (transparent).
PyObject* Block(PyObject*, PyObject* arguments)
{
    Py_buffer picture{};
    int width = 0;
    int height = 0;
    int separator = 0;
    if (!PyArg_ParseTuple(arguments, "y*iii", &picture, &width, &height, &separator)) {
        return nullptr;
    }
    cadrelune::TrailerRecord record{};
    const int64_t pictureBytes = int64_t{width} * height * 4;
    if (!WrittenRecord(1, width, height, separator, record) || picture.len != pictureBytes) {
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_ValueError, "a frame of %d x %d pixels is %lld bytes, not %zd", width, height,
                         static_cast<long long>(pictureBytes), picture.len);
        }
        PyBuffer_Release(&picture);
        return nullptr;
    }
    const int64_t blockBytes = cadrelune::ComputeGrid(record).blockBytes;
    PyObject* block = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(blockBytes));
    if (block != nullptr) {
        char* bytes = PyBytes_AS_STRING(block);
        std::memcpy(bytes, picture.buf, static_cast<size_t>(pictureBytes));
        std::memset(bytes + pictureBytes, 0, static_cast<size_t>(blockBytes - pictureBytes));
    }
    PyBuffer_Release(&picture);
    return block;
}

PyMethodDef functions[] = {
    {"check", Check, METH_VARARGS,
     "check(last_bytes, file_size): the Layout of the clip whose last bytes (None for a file shorter than "
     "TRAILER_BYTES) and size are given; raises NotAClip or DamagedClip"},
    {"tail", Tail, METH_VARARGS, "tail(frames, width, height, separator): the bytes that close a clip"},
    {"block", Block, METH_VARARGS,
     "block(rgba, width, height, separator): a frame's block, its RGBA rows and its separator rows"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef moduleDefinition = {
    PyModuleDef_HEAD_INIT, "cadrelune._clip", "The clip format library, for reading and writing clips from Python.",
    -1, functions, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit__clip()
{
    PyObject* module = PyModule_Create(&moduleDefinition);
    if (module == nullptr) {
        return nullptr;
    }
    layoutType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&layoutSpec));
    notAClip = PyErr_NewExceptionWithDoc("cadrelune._clip.NotAClip", "The file is no clip.", PyExc_SyntaxError, nullptr);
    damagedClip = PyErr_NewExceptionWithDoc("cadrelune._clip.DamagedClip",
                                            "The file's trailer or size is refused by the clip format library.",
                                            PyExc_OSError, nullptr);
    if (layoutType == nullptr || notAClip == nullptr || damagedClip == nullptr ||
        PyModule_AddObject(module, "Layout", reinterpret_cast<PyObject*>(layoutType)) != 0 ||
        PyModule_AddObject(module, "NotAClip", notAClip) != 0 ||
        PyModule_AddObject(module, "DamagedClip", damagedClip) != 0 ||
        PyModule_AddIntConstant(module, "TRAILER_BYTES", cadrelune::kTrailerBytes) != 0 ||
        PyModule_AddIntConstant(module, "FRAME_DELAY_MS", viewers::kFrameDelayMilliseconds) != 0) {
        Py_DECREF(module);
        return nullptr;
    }
    Py_INCREF(layoutType); // PyModule_AddObject took one reference; the functions use it too
    return module;
}
