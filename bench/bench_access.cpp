// What the server's protection adds to each request: the Host, Origin and login checks with
// the login remembered, beside the same checks without logins; and the password check that a
// login costs when it is not remembered (what each guess costs the server).

#include "server/Access.h"
#include "server/Users.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace vendoremp;

namespace {

http::Request getRequest(bool withLogin)
{
    http::Request r;
    r.method = "GET";
    r.target = r.path = "/VendorEmployee.asp";
    r.query = "VendorID=1";
    r.remoteAddress = "127.0.0.1";
    r.headers = {{"Host", "127.0.0.1:8080"}, {"Connection", "keep-alive"}};
    if (withLogin)
        r.headers.emplace_back("Authorization", "Basic bG9hZDpsb2FkLXBhc3N3b3Jk"); // load:load-password
    return r;
}

void BM_AdmitWithoutLogins(benchmark::State &state)
{
    server::Access access({"127.0.0.1", {}, {}, {}, {}}, {});
    access.setPort(8080);
    const http::Request request = getRequest(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(access.admit(request));
}
BENCHMARK(BM_AdmitWithoutLogins);

void BM_AdmitRememberedLogin(benchmark::State &state)
{
    const std::string path = "/tmp/kve-bench-users-" + std::to_string(::getpid());
    std::ofstream(path) << "load:" << *server::hashPassword("load-password") << ":write\n";
    server::Access access({"127.0.0.1", {}, {}, {}, {}}, {});
    access.setPort(8080);
    const std::string error = access.loadUsers(path);
    std::remove(path.c_str());
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const http::Request request = getRequest(true);
    if (access.admit(request).refusal) {
        state.SkipWithError("refused");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(access.admit(request));
}
BENCHMARK(BM_AdmitRememberedLogin);

void BM_PasswordCheck(benchmark::State &state)
{
    const std::string hash = *server::hashPassword("load-password");
    for (auto _ : state)
        benchmark::DoNotOptimize(server::passwordMatches("a guess", hash));
}
BENCHMARK(BM_PasswordCheck)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
