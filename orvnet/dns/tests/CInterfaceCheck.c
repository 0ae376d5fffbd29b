/* The DNS service's header must serve a plain C program: this one is built as strict C. */
#include <stdio.h>

#include "orvnet/dns/orvnet_dns.h"

int main(void)
{
    tag_orvnet_dns_version version = {0, 0};
    tag_orvnet_dns_create_info info = {1, 2, 0, {9, "localhost"}};
    if (!orvnet_dns_get_version(&version) || version.major != 1 || version.minor != 0) {
        fprintf(stderr, "unexpected version %d.%d\n", version.major, version.minor);
        return 1;
    }
    if (orvnet_dns_create(&info) != NULL) { /* version 2 is not offered */
        fprintf(stderr, "a service of an unsupported version was created\n");
        return 1;
    }
    return ORVCL_SERVICE_SIGNATURE == 0x34536a1bu ? 0 : 1;
}
