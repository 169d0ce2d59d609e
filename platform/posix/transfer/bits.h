// POSIX systems: the background transfer service's interfaces, as its users
// on Windows know them. Each interface declares the operations of Windows'
// own that this layer's service implements, in Windows' order; the others
// are left out. The service itself is in this folder.
#pragma once

#include <cstdint>

#include "platform/posix/com/com.h"

namespace Kestrow::Win32 {

using UINT64 = std::uint64_t;

enum BG_JOB_TYPE { BG_JOB_TYPE_DOWNLOAD = 0, BG_JOB_TYPE_UPLOAD = 1, BG_JOB_TYPE_UPLOAD_REPLY = 2 };

enum BG_JOB_STATE {
    BG_JOB_STATE_QUEUED = 0,
    BG_JOB_STATE_CONNECTING = 1,
    BG_JOB_STATE_TRANSFERRING = 2,
    BG_JOB_STATE_SUSPENDED = 3,
    BG_JOB_STATE_ERROR = 4,
    BG_JOB_STATE_TRANSIENT_ERROR = 5,
    BG_JOB_STATE_TRANSFERRED = 6,
    BG_JOB_STATE_ACKNOWLEDGED = 7,
    BG_JOB_STATE_CANCELLED = 8,
};

enum BG_ERROR_CONTEXT {
    BG_ERROR_CONTEXT_NONE = 0,
    BG_ERROR_CONTEXT_UNKNOWN = 1,
    BG_ERROR_CONTEXT_GENERAL_QUEUE_MANAGER = 2,
    BG_ERROR_CONTEXT_QUEUE_MANAGER_NOTIFICATION = 3,
    BG_ERROR_CONTEXT_LOCAL_FILE = 4,
    BG_ERROR_CONTEXT_REMOTE_FILE = 5,
    BG_ERROR_CONTEXT_GENERAL_TRANSPORT = 6,
    BG_ERROR_CONTEXT_REMOTE_APPLICATION = 7,
};

constexpr UINT64 BG_SIZE_UNKNOWN = static_cast<UINT64>(-1);
constexpr DWORD BG_JOB_ENUM_ALL_USERS = 0x0001;

// The events of a job that its owner is told of (SetNotifyFlags).
constexpr ULONG BG_NOTIFY_JOB_TRANSFERRED = 0x0001;
constexpr ULONG BG_NOTIFY_JOB_ERROR = 0x0002;
constexpr ULONG BG_NOTIFY_DISABLE = 0x0004;
constexpr ULONG BG_NOTIFY_JOB_MODIFICATION = 0x0008;

struct BG_JOB_PROGRESS {
    UINT64 BytesTotal;  // BG_SIZE_UNKNOWN while the size of a file is unknown
    UINT64 BytesTransferred;
    ULONG FilesTotal;
    ULONG FilesTransferred;
};

// A job's times, UTC; TransferCompletionTime is zero until it is transferred.
struct BG_JOB_TIMES {
    FILETIME CreationTime;
    FILETIME ModificationTime;
    FILETIME TransferCompletionTime;
};

struct BG_FILE_PROGRESS {
    UINT64 BytesTotal;
    UINT64 BytesTransferred;
    BOOL Completed;
};

struct IBackgroundCopyFile : IUnknown {
    // Texts that the caller frees with CoTaskMemFree.
    virtual HRESULT GetRemoteName(LPWSTR* name) = 0;
    virtual HRESULT GetLocalName(LPWSTR* name) = 0;
    virtual HRESULT GetProgress(BG_FILE_PROGRESS* progress) = 0;

protected:
    ~IBackgroundCopyFile() = default;
};

struct IEnumBackgroundCopyFiles : IUnknown {
    virtual HRESULT Next(ULONG count, IBackgroundCopyFile** files, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumBackgroundCopyFiles** copy) = 0;
    virtual HRESULT GetCount(ULONG* count) = 0;

protected:
    ~IEnumBackgroundCopyFiles() = default;
};

struct IBackgroundCopyError : IUnknown {
    virtual HRESULT GetError(BG_ERROR_CONTEXT* context, HRESULT* code) = 0;
    // What the error and its context are, in English whatever the language
    // asked for; texts that the caller frees with CoTaskMemFree.
    virtual HRESULT GetErrorDescription(DWORD language, LPWSTR* description) = 0;
    virtual HRESULT GetErrorContextDescription(DWORD language, LPWSTR* description) = 0;

protected:
    ~IBackgroundCopyError() = default;
};

struct IBackgroundCopyJob;

// The owner's side of a job's notifications: the service calls it on a
// thread of its own in the process that registered it.
struct IBackgroundCopyCallback : IUnknown {
    virtual HRESULT JobTransferred(IBackgroundCopyJob* job) = 0;
    virtual HRESULT JobError(IBackgroundCopyJob* job, IBackgroundCopyError* error) = 0;
    virtual HRESULT JobModification(IBackgroundCopyJob* job, DWORD reserved) = 0;

protected:
    ~IBackgroundCopyCallback() = default;
};

struct IBackgroundCopyJob : IUnknown {
    virtual HRESULT AddFile(LPCWSTR remoteUrl, LPCWSTR localName) = 0;
    virtual HRESULT EnumFiles(IEnumBackgroundCopyFiles** files) = 0;
    virtual HRESULT Suspend() = 0;
    virtual HRESULT Resume() = 0;
    virtual HRESULT Cancel() = 0;
    virtual HRESULT Complete() = 0;
    virtual HRESULT GetId(GUID* id) = 0;
    virtual HRESULT GetType(BG_JOB_TYPE* type) = 0;
    virtual HRESULT GetProgress(BG_JOB_PROGRESS* progress) = 0;
    virtual HRESULT GetTimes(BG_JOB_TIMES* times) = 0;
    virtual HRESULT GetState(BG_JOB_STATE* state) = 0;
    virtual HRESULT GetError(IBackgroundCopyError** error) = 0;
    virtual HRESULT GetDisplayName(LPWSTR* name) = 0;  // freed with CoTaskMemFree
    virtual HRESULT SetNotifyFlags(ULONG flags) = 0;
    virtual HRESULT GetNotifyFlags(ULONG* flags) = 0;
    // The callback (IBackgroundCopyCallback, asked of the object given) of
    // this process; null removes it.
    virtual HRESULT SetNotifyInterface(IUnknown* callback) = 0;
    virtual HRESULT GetNotifyInterface(IUnknown** callback) = 0;
    virtual HRESULT SetNoProgressTimeout(ULONG seconds) = 0;
    virtual HRESULT GetNoProgressTimeout(ULONG* seconds) = 0;
    virtual HRESULT GetErrorCount(ULONG* errors) = 0;

protected:
    ~IBackgroundCopyJob() = default;
};

struct IBackgroundCopyJob2 : IBackgroundCopyJob {
    virtual HRESULT SetNotifyCmdLine(LPCWSTR program, LPCWSTR parameters) = 0;
    // Empty texts when none is set; freed with CoTaskMemFree.
    virtual HRESULT GetNotifyCmdLine(LPWSTR* program, LPWSTR* parameters) = 0;

protected:
    ~IBackgroundCopyJob2() = default;
};

struct IEnumBackgroundCopyJobs : IUnknown {
    virtual HRESULT Next(ULONG count, IBackgroundCopyJob** jobs, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumBackgroundCopyJobs** copy) = 0;
    virtual HRESULT GetCount(ULONG* count) = 0;

protected:
    ~IEnumBackgroundCopyJobs() = default;
};

struct IBackgroundCopyManager : IUnknown {
    virtual HRESULT CreateJob(LPCWSTR displayName, BG_JOB_TYPE type, GUID* id,
                              IBackgroundCopyJob** job) = 0;
    virtual HRESULT GetJob(REFGUID id, IBackgroundCopyJob** job) = 0;
    virtual HRESULT EnumJobs(DWORD flags, IEnumBackgroundCopyJobs** jobs) = 0;

protected:
    ~IBackgroundCopyManager() = default;
};

// {4991d34b-80a1-4291-83b6-3328366b9097}
inline constexpr CLSID CLSID_BackgroundCopyManager = {
    0x4991d34b, 0x80a1, 0x4291, {0x83, 0xb6, 0x33, 0x28, 0x36, 0x6b, 0x90, 0x97}};
// {5ce34c0d-0dc9-4c1f-897c-daa1b78cee7c}
inline constexpr IID IID_IBackgroundCopyManager = {
    0x5ce34c0d, 0x0dc9, 0x4c1f, {0x89, 0x7c, 0xda, 0xa1, 0xb7, 0x8c, 0xee, 0x7c}};
// {37668d37-507e-4160-9316-26306d150b12}
inline constexpr IID IID_IBackgroundCopyJob = {
    0x37668d37, 0x507e, 0x4160, {0x93, 0x16, 0x26, 0x30, 0x6d, 0x15, 0x0b, 0x12}};
// {54b50739-686f-45eb-9dff-d6a9a0faa9af}
inline constexpr IID IID_IBackgroundCopyJob2 = {
    0x54b50739, 0x686f, 0x45eb, {0x9d, 0xff, 0xd6, 0xa9, 0xa0, 0xfa, 0xa9, 0xaf}};
// {1af4f612-3b71-466f-8f58-7b6f73ac57ad}
inline constexpr IID IID_IEnumBackgroundCopyJobs = {
    0x1af4f612, 0x3b71, 0x466f, {0x8f, 0x58, 0x7b, 0x6f, 0x73, 0xac, 0x57, 0xad}};
// {97ea99c7-0186-4ad4-8df9-c5b4e0ed6b22}
inline constexpr IID IID_IBackgroundCopyCallback = {
    0x97ea99c7, 0x0186, 0x4ad4, {0x8d, 0xf9, 0xc5, 0xb4, 0xe0, 0xed, 0x6b, 0x22}};
// {01b7bd23-fb88-4a77-8490-5891d3e4653a}
inline constexpr IID IID_IBackgroundCopyFile = {
    0x01b7bd23, 0xfb88, 0x4a77, {0x84, 0x90, 0x58, 0x91, 0xd3, 0xe4, 0x65, 0x3a}};
// {ca51e165-c365-424c-8d41-24aaa4ff3c40}
inline constexpr IID IID_IEnumBackgroundCopyFiles = {
    0xca51e165, 0xc365, 0x424c, {0x8d, 0x41, 0x24, 0xaa, 0xa4, 0xff, 0x3c, 0x40}};
// {19c613a0-fcb8-4f28-81ae-897c3d078f81}
inline constexpr IID IID_IBackgroundCopyError = {
    0x19c613a0, 0xfcb8, 0x4f28, {0x81, 0xae, 0x89, 0x7c, 0x3d, 0x07, 0x8f, 0x81}};

}  // namespace Kestrow::Win32
