#include <windows.h>

#include <QProcess>
#include <algorithm>
#include <vector>

#include "platform/gui/ChildProgram.h"

namespace pingarnya {

struct TChildTree::TOs {
    // The run's job: the child is put into it before it runs a single instruction, and what it
    // starts joins it. Closing the last handle ends whatever is left in it.
    HANDLE Job = nullptr;
    // QProcess's own record of the child, which CreateProcess fills in: the child's main
    // thread stays suspended until the child is in the job.
    PROCESS_INFORMATION* Created = nullptr;
    // The start-up information CreateProcess is given in place of QProcess's: the same, with
    // the list of the only handles the child may inherit.
    STARTUPINFOEXW Startup{};
    std::vector<char> Attributes;
    std::vector<HANDLE> Inherited;
};

TChildTree::TChildTree() : FOs(std::make_unique<TOs>()) {}

TChildTree::~TChildTree() {
    if (FOs->Startup.lpAttributeList) DeleteProcThreadAttributeList(FOs->Startup.lpAttributeList);
    if (FOs->Job) CloseHandle(FOs->Job);
}

void TChildTree::Prepare(QProcess& AProcess) {
    FOs->Job = CreateJobObjectW(nullptr, nullptr);
    if (FOs->Job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(FOs->Job, JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
    }
    TOs* os = FOs.get();
    AProcess.setCreateProcessArgumentsModifier([os](QProcess::CreateProcessArguments* AArgs) {
        if (os->Job) AArgs->flags |= CREATE_SUSPENDED;
        os->Created = reinterpret_cast<PROCESS_INFORMATION*>(AArgs->processInformation);
        // Only the standard handles QProcess set up are inherited, not every inheritable
        // handle the program holds (or was given by whatever started it). Each handle once:
        // the list refuses doubles, and output and error are often one pipe.
        const STARTUPINFOW& given = *reinterpret_cast<STARTUPINFOW*>(AArgs->startupInfo);
        os->Inherited.clear();
        for (HANDLE handle : {given.hStdInput, given.hStdOutput, given.hStdError}) {
            if (handle && handle != INVALID_HANDLE_VALUE &&
                std::find(os->Inherited.begin(), os->Inherited.end(), handle) ==
                    os->Inherited.end())
                os->Inherited.push_back(handle);
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        os->Attributes.assign(size, 0);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(os->Attributes.data());
        if (os->Inherited.empty() || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       os->Inherited.data(), os->Inherited.size() * sizeof(HANDLE),
                                       nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        os->Startup.StartupInfo = given;
        os->Startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        os->Startup.lpAttributeList = list;
        AArgs->startupInfo = reinterpret_cast<decltype(AArgs->startupInfo)>(&os->Startup);
        AArgs->flags |= EXTENDED_STARTUPINFO_PRESENT;
    });
}

void TChildTree::Started(QProcess& AProcess) {
    PROCESS_INFORMATION* created = FOs->Created;
    FOs->Created = nullptr;
    if (!created || AProcess.state() == QProcess::NotRunning || !created->hProcess) return;
    if (FOs->Job && !AssignProcessToJobObject(FOs->Job, created->hProcess)) {
        // Not in the job (a system that refuses nested jobs): the child alone is ended.
        CloseHandle(FOs->Job);
        FOs->Job = nullptr;
    }
    if (created->hThread) ResumeThread(created->hThread);
}

bool TChildTree::Alive() const {
    if (!FOs->Job) return false;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(FOs->Job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr))
        return false;
    return accounting.ActiveProcesses > 0;
}

// Windows has no request to end a whole tree: a window program is asked to close; the job
// ends everything in it at once.
void TChildTree::End(QProcess& AProcess, bool AHard) {
    if (!AHard) {
        AProcess.terminate();
        return;
    }
    if (FOs->Job) TerminateJobObject(FOs->Job, 1);
    AProcess.kill();
}

}  // namespace pingarnya
