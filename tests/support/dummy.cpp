// Keeps the support library non-empty.
namespace tarni_test_support_anchor {
int anchor = 0;
}
