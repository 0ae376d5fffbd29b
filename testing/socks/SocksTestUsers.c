/* Preloaded into the SOCKS server that the tests start: one extra account, known only to that
 * process, so that user name and password authentication can be tested without touching the
 * system's accounts. Every other name goes to the C library. */
#define _GNU_SOURCE
#include <crypt.h>
#include <dlfcn.h>
#include <pwd.h>
#include <shadow.h>
#include <stddef.h>
#include <string.h>

#define TEST_USER "parlane-socks"
#define TEST_PASSWORD "s3cret-Pa55"

static const char* testHash(void)
{
    static char hash[128];
    if (!hash[0]) {
        const char* made = crypt(TEST_PASSWORD, "$6$parlanesalt$");
        if (made)
            strncpy(hash, made, sizeof hash - 1);
    }
    return hash;
}

struct passwd* getpwnam(const char* name)
{
    static struct passwd account;
    if (name && strcmp(name, TEST_USER) == 0) {
        account.pw_name = (char*)TEST_USER;
        account.pw_passwd = (char*)testHash();
        account.pw_uid = 65534;
        account.pw_gid = 65534;
        account.pw_gecos = (char*)"";
        account.pw_dir = (char*)"/nonexistent";
        account.pw_shell = (char*)"/usr/sbin/nologin";
        return &account;
    }
    struct passwd* (*next)(const char*) = (struct passwd * (*)(const char*)) dlsym(RTLD_NEXT, "getpwnam");
    return next ? next(name) : NULL;
}

struct spwd* getspnam(const char* name)
{
    static struct spwd entry;
    if (name && strcmp(name, TEST_USER) == 0) {
        entry.sp_namp = (char*)TEST_USER;
        entry.sp_pwdp = (char*)testHash();
        entry.sp_lstchg = -1;
        entry.sp_min = -1;
        entry.sp_max = -1;
        entry.sp_warn = -1;
        entry.sp_inact = -1;
        entry.sp_expire = -1;
        return &entry;
    }
    struct spwd* (*next)(const char*) = (struct spwd * (*)(const char*)) dlsym(RTLD_NEXT, "getspnam");
    return next ? next(name) : NULL;
}
