/* The registration and account-information C interfaces from a strict C99 program: both headers
 * compile as C, and version, creation and handle checks behave as a C caller expects. */
#include "prlsdk/st_acctinfo/st_acctinfo.h"
#include "prlsdk/st_reg/st_reg.h"
#include "prlsdk/tests/CCheck.h"

#include <stdio.h>

int main(void)
{
    int32_t version[2] = {0, 0};
    st_reg_create_info reg = {1, 1, 0, NULL, 0, NULL};
    st_acctinfo_create_info account = {1, 1, 0, NULL};
    tag_st_reg_fail_info fail = {ST_REG_FAIL_DOMAIN, 0};

    CHECK(st_reg_get_version(version) && version[0] == 1 && version[1] == 0);
    CHECK(st_acctinfo_get_version(version) && version[0] == 1 && version[1] == 0);
    /* Without a signalling service neither can be made. */
    CHECK(st_reg_create(&reg) == NULL);
    CHECK(st_acctinfo_create(&account) == NULL);
    CHECK(st_reg_release(NULL));
    CHECK(st_acctinfo_release(NULL));
    CHECK(!st_reg_stop(NULL) && !st_acctinfo_stop(NULL));
    CHECK(st_reg_register_callback(NULL, NULL, NULL) == NULL);
    st_reg_login(NULL, NULL);
    st_reg_logout(NULL);
    st_acctinfo_refresh();
    CHECK(fail.reason == 6);
    return failures == 0 ? 0 : 1;
}
