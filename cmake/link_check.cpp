// Linked against one layer alone, so that a reference from it to a higher layer fails the link.
int main()
{
    return 0;
}
