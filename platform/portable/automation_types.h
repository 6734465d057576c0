// The automation vocabulary of the control (result codes, colour and boolean
// types, rectangles, variant type tags, the sample safe array) for builds
// without the Windows headers. Values and layouts are those of the Windows
// definitions so that records, results and pixels agree on both builds.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int32_t BOOL;
typedef uint16_t USHORT;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef uint32_t OLE_COLOR;
typedef uint32_t COLORREF;
typedef uint32_t UINT;
typedef intptr_t LRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;

#define STDMETHODCALLTYPE

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct SIZEL {
  LONG cx;
  LONG cy;
};

enum DVASPECT { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 };

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
};

// The sample block of SendArray. It carries what the intake reads of an
// automation safe array: the element type, the dimension count, the bounds of
// dimension 1, the 16-bit elements in memory order, and whether the bound
// query succeeds. The caller owns it and its data.
struct SAFEARRAY {
  VARTYPE vt = VT_I2;
  USHORT cDims = 1;
  LONG lowerBound = 0;
  LONG upperBound = -1;
  HRESULT boundStatus = S_OK;
  const int16_t* data = nullptr;
};

// The enumerations of the automation interface, with their exact names. They
// are 32-bit like their automation counterparts, and every 32-bit value is a
// valid value of each: puts store values outside the enumerators unchanged.
typedef enum FrequencyConstants : int32_t {
  FQ_96_KHZ = 96000,
  FQ_88_KHZ = 88200,
  FQ_48_KHZ = 48000,
  FQ_44_KHZ = 44100,
  FQ_32_KHZ = 32000,
  FQ_24_KHZ = 24000,
  FQ_22_KHZ = 22050,
  FQ_16_KHZ = 16000,
  FQ_12_KHZ = 12000,
  FQ_11_KHZ = 11025,
  FQ_8_KHZ = 8000,
  FQ_6_KHZ = 6000,
} FrequencyConstants;

typedef enum ChannelsConstants : int32_t { MONO = 1, STEREO = 2 } ChannelsConstants;

typedef enum BorderTypeConstants : int32_t { bNone = 0, bSingle = 1, bLowered = 2, bRaised = 3 } BorderTypeConstants;

typedef enum tagYPOS : int32_t { pxLeft = 0, pyMiddle = 1 } tagYPOS;

typedef enum tagXPOS : int32_t { pyBottom = 0, pxMiddle = 1 } tagXPOS;

typedef enum tagFFTWINDOWTYPE : int32_t {
  fftWindowNone = 0,
  fftWindowWelch = 1,
  fftWindowBartlett = 2,
  fftWindowHanning = 3,
  fftWindowHamming = 4,
} tagFFTWINDOWTYPE;

typedef enum tagFFTVIEWTYPE : int32_t { fftViewLineal = 0, fftViewNormal = 1 } tagFFTVIEWTYPE;

typedef enum tagLINETYPE : int32_t {
  ltStandart = 0,
  ltColorTransform = 1,
  ltStandartTick = 2,
  ltColorTransformTick = 3,
  ltPolyLine = 4,
  ltPolySpline = 5,
  ltPolygon = 6,
} tagLINETYPE;
