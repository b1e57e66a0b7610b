import type { LucideIcon } from 'lucide-react';

interface StatusItemProps {
  icon: LucideIcon;
  label: string;
  value: string;
}

export function StatusItem({ icon: Icon, label, value }: StatusItemProps) {
  return (
    <div className="statusItem">
      <Icon size={21} />
      <div>
        <span>{label}</span>
        <strong>{value}</strong>
      </div>
    </div>
  );
}
