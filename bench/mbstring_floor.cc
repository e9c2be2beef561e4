// The least a call per character costs: a function of its own translation
// unit that the benchmark reaches through a function pointer, as a program
// reaches an exported function through its linkage table, and that does no
// more than tell the length of the Shift_JIS character at p from its first
// byte. It branches on the byte, as the library's functions do: a length
// computed without a branch would make each call wait for the byte's load
// before the next one could start.
__attribute__((noinline)) int qx_bench_call_floor(char *p) {
    auto c = static_cast<unsigned char>(*p);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) return 2;
    __asm__ volatile(""); // keeps the branch
    return 1;
}
